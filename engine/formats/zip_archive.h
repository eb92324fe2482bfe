#pragma once
// Disk images that come inside a zip archive, as operating systems are often downloaded.
//
// The archive is read front to back, one local header after the other, never through its
// central directory at the end: an archive that was cut short (a download that stopped) still
// lists its first entries and still gives every byte of an entry up to the cut.

#include <boost/iostreams/categories.hpp>
#include <boost/iostreams/operations.hpp>
#include <cstddef>
#include <cstdint>
#include <ios>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include "engine/formats/source_reading.h"

struct archive;

namespace velbrook {

struct ZipEntryInfo {
  std::wstring Name;        // the path inside the archive, as the archive spells it
  std::int64_t Size = -1;   // uncompressed bytes; -1 when the archive states them only after the data
};

struct ZipListing {
  std::vector<ZipEntryInfo> Entries;
  // Why the archive could not be read (the system's or the archive library's words); the
  // entries found before the trouble are kept.
  std::wstring Error;

  [[nodiscard]] bool Ok() const { return Error.empty(); }
};

// The file entries of the archive at `path` (folders are left out), in the archive's order.
[[nodiscard]] ZipListing ListZipEntries(const std::wstring& path);

enum class EntryChoiceKind {
  NoEntry,  // the archive holds no file at all
  Single,   // Index names the disk image
  Several,  // the user must choose among Candidates
};

struct EntryChoice {
  EntryChoiceKind Kind = EntryChoiceKind::NoEntry;
  std::size_t Index = 0;
  std::vector<std::size_t> Candidates;  // indices into the entries, in the archive's order
};

// Which entry holds the disk image: the only one; else the only one named *.img, *.iso,
// *.raw or *.bin (any case); else the user is asked among those, or among all entries when
// none is named so.
[[nodiscard]] EntryChoice ChooseDiskImageEntry(const std::vector<ZipEntryInfo>& entries);

// The archive library's state behind a ZipEntryFilter; every copy of a filter shares one.
class ZipEntryReader {
 public:
  // Fills `buffer` with up to `count` archive bytes taken from `source`: -1 at its end.
  using PullFunction = std::streamsize (*)(void* source, char* buffer, std::streamsize count);

  ZipEntryReader(std::wstring entryName, SourceReading& reading);
  ~ZipEntryReader();
  ZipEntryReader(const ZipEntryReader&) = delete;
  ZipEntryReader& operator=(const ZipEntryReader&) = delete;

  // Up to `count` bytes of the entry; -1 once it has ended, complete or at damage.
  [[nodiscard]] std::streamsize Read(PullFunction pull, void* source, char* out, std::streamsize count) noexcept;
  // Back to the state before the first Read, the archive library's state released.
  void Close() noexcept;

 private:
  static ssize_t OnRead(::archive* archive, void* self, const void** buffer);
  [[nodiscard]] bool Open();
  [[nodiscard]] bool FindEntry();
  [[nodiscard]] bool NextBlock();
  void Damage(std::wstring text);
  [[nodiscard]] std::wstring ArchiveError() const;

  std::wstring EntryName;
  SourceReading* Reading;
  ::archive* Archive = nullptr;
  std::vector<char> InputBuffer;
  // Only set while Read runs: the archive library pulls its bytes from inside that call.
  PullFunction Pull = nullptr;
  void* PullSource = nullptr;
  std::wstring PullError;  // the file below failed (an exception): its errno's text
  bool Found = false;
  bool Ended = false;
  const char* Pending = nullptr;  // the rest of the last block the library decoded
  std::size_t PendingSize = 0;
  std::int64_t Decoded = 0;
};

// An input filter that turns a zip archive into the bytes of one of its entries, the rest of
// the archive ignored. Like the other decoders of a source chain it never throws: at damage
// (a cut archive, corrupt data, a CRC that does not match, no such entry, a read error of the
// file below) it first hands on every byte decoded before it, then ends, with the reason in
// SourceReading::DamageText. Every archive byte it takes in is added to SourceReading::Consumed;
// VerifiedBytes stays 0 until the entry's CRC held at its end.
class ZipEntryFilter {
 public:
  using char_type = char;
  struct category : boost::iostreams::multichar_input_filter_tag, boost::iostreams::closable_tag {};

  ZipEntryFilter(const std::wstring& entryName, SourceReading& reading)
      : Reader(std::make_shared<ZipEntryReader>(entryName, reading)) {}

  template <typename Source>
  std::streamsize read(Source& source, char* out, std::streamsize count) {
    return Reader->Read(&PullFrom<Source>, &source, out, count);
  }

  template <typename Source>
  void close(Source&) {
    Reader->Close();
  }

 private:
  template <typename Source>
  static std::streamsize PullFrom(void* source, char* buffer, std::streamsize count) {
    return boost::iostreams::read(*static_cast<Source*>(source), buffer, count);
  }

  std::shared_ptr<ZipEntryReader> Reader;
};

}  // namespace velbrook
