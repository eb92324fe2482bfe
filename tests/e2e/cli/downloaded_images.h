#pragma once
// Disk images as users download them: one disk's bytes made into each published form by the
// standard tools, and the damage a download or a transfer can do to such a file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

#include "support/file_helpers.h"
#include "support/temp_dir.h"

namespace velbrook::test {

// One published form of the disk.
struct ImageForm {
  const char* Name;  // for test names: letters, digits and '_'
  const char* File;  // the downloaded file's name
  // Shell command, run in the download folder, that makes File from the disk's bytes: the whole
  // disk is os.img, its two parts (split inside a 1 MiB block) first.part and rest.part.
  const char* Make;
  // What the log's "Source Image: " line says; nullptr for a name the program reads by its rule,
  // which has no such line.
  const char* Found;
  // A change made to File after the command, for what no tool writes.
  Bytes (*Edit)(Bytes) = nullptr;
};

// The row's name in a failure message, instead of the struct's bytes.
inline void PrintTo(const ImageForm& form, std::ostream* os) { *os << form.Name; }

// The download folder of this test program: the disk, and each form made on first use.
class Downloads {
 public:
  static constexpr std::size_t DiskSize = 4 * 1048576 + 1536;
  static constexpr std::size_t FirstPartSize = 2 * 1048576 + 12345;

  static Downloads& Get();

  [[nodiscard]] const Bytes& Disk() const { return disk_; }
  [[nodiscard]] const std::filesystem::path& Folder() const { return folder_.path(); }
  // The form's file, made now unless an earlier test of this program made it. Throws when the
  // tool failed, with its command.
  [[nodiscard]] std::filesystem::path Made(const ImageForm& form);

 private:
  Downloads();

  TempDir folder_{"velbrook-downloads"};
  Bytes disk_;
};

// Runs a shell command line in `folder`; true when it exited with status 0.
[[nodiscard]] bool RunShell(const std::filesystem::path& folder, const std::string& command);
// The path in single quotes, for a command line.
[[nodiscard]] std::string Quoted(const std::filesystem::path& path);

// Edits of a gzip file as `gzip -n` writes it (a 10-byte header without optional fields).
// The header gains the header-CRC flag and its CRC16, right or wrong.
[[nodiscard]] Bytes WithGzipHeaderCrc(Bytes gzip);
[[nodiscard]] Bytes WithWrongGzipHeaderCrc(Bytes gzip);
// A flag bit that the format reserves is set.
[[nodiscard]] Bytes WithGzipReservedFlag(Bytes gzip);
// The last member's trailer: its CRC32, or its length, is off by one.
[[nodiscard]] Bytes WithWrongGzipCrc(Bytes gzip);
[[nodiscard]] Bytes WithWrongGzipLength(Bytes gzip);

// Whether `line` names `bytes` in a form a reader understands: the number itself, or in whole
// MiB or GiB ("256 MiB", "256 MB", "2.00 GB").
[[nodiscard]] bool NamesSize(std::string_view line, std::uint64_t bytes);

}  // namespace velbrook::test
