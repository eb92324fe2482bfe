/*
 * Generates one disk per process, writes it and its two parts to a temporary folder, and runs
 * shell commands there to turn them into image files on demand. A finished file is reused by later
 * callers, so they must leave it unchanged. The gzip edits take the file's bytes by value and
 * patch single header or trailer fields, leaving the compressed data as it was.
 */
#include "downloaded_images.h"

#include <array>
#include <cstdlib>
#include <stdexcept>

namespace velbrook::test {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t GzipHeaderSize = 10;
constexpr std::uint8_t GzipHeaderCrcFlag = 0x02;

// Works bit by bit without a table. Subtracting the low bit from zero gives a mask of all ones or
// all zeros, so the polynomial is applied just when that bit is set.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The smallest size is 18 bytes, header plus 8-byte trailer. A zero flag byte means the compressed
// data starts at offset 10, where InsertHeaderCrc puts its field.
void RequirePlainGzipHeader(const Bytes& gzip) {
  if (gzip.size() < GzipHeaderSize + 8 || gzip[0] != 0x1F || gzip[1] != 0x8B || gzip[3] != 0) {
    throw std::invalid_argument("not a gzip file with a bare 10-byte header");
  }
}

Bytes InsertHeaderCrc(Bytes gzip, std::uint16_t xorWith) {
  RequirePlainGzipHeader(gzip);
  gzip[3] |= GzipHeaderCrcFlag;
  // The CRC16 is the low half of the CRC32 of the header bytes before it, flag included.
  const auto crc = static_cast<std::uint16_t>(Crc32(gzip.data(), GzipHeaderSize) ^ xorWith);
  // Low byte first: 0x1234 is stored as 34 12.
  const std::array<std::uint8_t, 2> field = {static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8)};
  gzip.insert(gzip.begin() + GzipHeaderSize, field.begin(), field.end());
  return gzip;
}

// The sum wraps, so FF FF FF FF plus 1 becomes 00 00 00 00.
void AddToLittleEndian32(Bytes& bytes, std::size_t at, std::uint32_t add) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | bytes.at(at + static_cast<std::size_t>(i));
  value += add;
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

Downloads& Downloads::Get() {
  static Downloads downloads;
  return downloads;
}

Downloads::Downloads() : disk_(mixedBytes(77, DiskSize)) {
  writeFile(Folder() / "os.img", disk_);
  const std::span<const std::uint8_t> all(disk_);
  writeFile(Folder() / "first.part", all.first(FirstPartSize));
  writeFile(Folder() / "rest.part", all.subspan(FirstPartSize));
}

fs::path Downloads::Made(const ImageForm& form) {
  const fs::path file = Folder() / form.File;
  if (fs::exists(file)) return file;
  if (form.Make != nullptr && !RunShell(Folder(), form.Make)) {
    // A failed command can leave a partial file, which the exists check above would return on the
    // next call.
    fs::remove(file);
    throw std::runtime_error(std::string("could not make ") + form.File + ": " + form.Make);
  }
  if (form.Edit != nullptr) writeFile(file, form.Edit(readFile(file)));
  return file;
}

bool RunShell(const fs::path& folder, const std::string& command) {
  // The braces make the whole list depend on cd; without them, the second command of "a; b" would
  // run even if cd failed.
  const std::string line = "cd " + Quoted(folder) + " && { " + command + "; }";
  return std::system(line.c_str()) == 0;
}

std::string Quoted(const fs::path& path) {
  std::string quoted = "'";
  // A quote closes the string, adds an escaped quote and reopens it: a'b becomes 'a'\''b'.
  for (const char c : path.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

Bytes WithGzipHeaderCrc(Bytes gzip) { return InsertHeaderCrc(std::move(gzip), 0); }

// 0x0101 flips one bit in each stored byte, so both are wrong.
Bytes WithWrongGzipHeaderCrc(Bytes gzip) { return InsertHeaderCrc(std::move(gzip), 0x0101); }

Bytes WithGzipReservedFlag(Bytes gzip) {
  RequirePlainGzipHeader(gzip);
  gzip[3] |= 0x20;
  return gzip;
}

Bytes WithWrongGzipCrc(Bytes gzip) {
  RequirePlainGzipHeader(gzip);
  AddToLittleEndian32(gzip, gzip.size() - 8, 1);
  return gzip;
}

Bytes WithWrongGzipLength(Bytes gzip) {
  RequirePlainGzipHeader(gzip);
  AddToLittleEndian32(gzip, gzip.size() - 4, 1);
  return gzip;
}

bool NamesSize(std::string_view line, std::uint64_t bytes) {
  constexpr std::uint64_t MiB = 1048576;
  std::vector<std::string> spellings = {std::to_string(bytes)};
  // 1536 MiB gets no GiB spelling, while 2048 MiB also matches as "2 GiB" or "2.00 GB".
  if (bytes % MiB == 0) {
    const std::string mib = std::to_string(bytes / MiB);
    spellings.insert(spellings.end(), {mib + " MiB", mib + " MB"});
    if (bytes % (1024 * MiB) == 0) {
      const std::string gib = std::to_string(bytes / MiB / 1024);
      spellings.insert(spellings.end(), {gib + " GiB", gib + " GB", gib + ".00 GiB", gib + ".00 GB"});
    }
  }
  for (const std::string& spelling : spellings) {
    if (line.find(spelling) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace velbrook::test
