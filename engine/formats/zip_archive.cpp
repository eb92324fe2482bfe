#include "engine/formats/zip_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <cwctype>
#include <string_view>

#include "engine/base/text_encoding.h"

namespace velbrook {
namespace {

// Archive bytes are taken in pieces of this size, from the file and from a source chain alike.
constexpr std::size_t InputBufferSize = 65536;

// The entry's name as the archive spells it. A name stored without the UTF-8 flag may not
// convert in the current locale; its bytes are then taken as they are, so that the listing
// and the filter (which both come here) still agree on it.
std::wstring NameOf(archive_entry* entry) {
  if (const char* utf8 = archive_entry_pathname_utf8(entry)) return WideFromUtf8(utf8);
  if (const char* raw = archive_entry_pathname(entry)) return WideFromUtf8(raw);
  return {};
}

bool IsFile(archive_entry* entry) { return archive_entry_filetype(entry) == AE_IFREG; }

std::wstring ErrorOf(archive* a, const wchar_t* fallback) {
  const char* text = archive_error_string(a);
  return text != nullptr && *text != '\0' ? WideFromUtf8(text) : std::wstring(fallback);
}

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

// The archive file read through its descriptor: skipping an entry seeks over its data
// instead of reading it.
struct ListedFile {
  int Fd = -1;
  std::int64_t Size = 0;
  std::array<char, InputBufferSize> Buffer{};

  ~ListedFile() {
    if (Fd >= 0) ::close(Fd);
  }

  static la_ssize_t OnRead(archive* a, void* self, const void** buffer) {
    auto& file = *static_cast<ListedFile*>(self);
    *buffer = file.Buffer.data();
    for (;;) {
      const ssize_t n = ::read(file.Fd, file.Buffer.data(), file.Buffer.size());
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      archive_set_error(a, errno, "%s", Utf8FromWide(SystemErrorText(errno)).c_str());
      return -1;
    }
  }

  // Never past the end: what is left to skip there is then read, and found missing, by the
  // library, which reports a cut archive.
  static la_int64_t OnSkip(archive*, void* self, la_int64_t request) {
    auto& file = *static_cast<ListedFile*>(self);
    const off_t here = ::lseek(file.Fd, 0, SEEK_CUR);
    if (here < 0 || request <= 0) return 0;
    const la_int64_t step = std::min<la_int64_t>(request, std::max<la_int64_t>(file.Size - here, 0));
    if (step == 0 || ::lseek(file.Fd, static_cast<off_t>(step), SEEK_CUR) < 0) return 0;
    return step;
  }
};

bool HasImageExtension(const std::wstring& name) {
  static constexpr std::array<std::wstring_view, 4> Extensions{L".img", L".iso", L".raw", L".bin"};
  for (const std::wstring_view extension : Extensions) {
    if (name.size() < extension.size()) continue;
    const std::wstring_view tail = std::wstring_view(name).substr(name.size() - extension.size());
    if (std::equal(tail.begin(), tail.end(), extension.begin(),
                   [](wchar_t a, wchar_t b) { return std::towlower(static_cast<wint_t>(a)) == static_cast<wint_t>(b); })) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Costs one header read and one seek per entry; an entry whose sizes follow its data (an
// archive written to a pipe) has to be decompressed to find where the next header starts.
ZipListing ListZipEntries(const std::wstring& path) {
  ZipListing listing;
  ListedFile file;
#ifdef _WIN32
  // Binary, or the C library would turn line ends into something else; by its wide name.
  file.Fd = ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
#else
  file.Fd = ::open(Utf8FromWide(path).c_str(), O_RDONLY | O_CLOEXEC);
#endif
  struct stat status {};
  if (file.Fd < 0 || ::fstat(file.Fd, &status) != 0) {
    listing.Error = SystemErrorText(errno);
    return listing;
  }
  file.Size = status.st_size;

  const ArchivePtr a(archive_read_new());
  if (!a) {
    listing.Error = SystemErrorText(ENOMEM);
    return listing;
  }
  archive_read_support_format_zip_streamable(a.get());
  archive_read_set_read_callback(a.get(), &ListedFile::OnRead);
  archive_read_set_skip_callback(a.get(), &ListedFile::OnSkip);
  archive_read_set_callback_data(a.get(), &file);
  if (archive_read_open1(a.get()) != ARCHIVE_OK) {
    listing.Error = ErrorOf(a.get(), L"not a zip archive");
    return listing;
  }
  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    // A warning (a name that does not convert, an unusual extra field) leaves the entry usable.
    if (r < ARCHIVE_WARN) {
      listing.Error = ErrorOf(a.get(), L"damaged archive");
      break;
    }
    if (!IsFile(entry)) continue;
    listing.Entries.push_back({NameOf(entry), archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1});
  }
  return listing;
}

EntryChoice ChooseDiskImageEntry(const std::vector<ZipEntryInfo>& entries) {
  EntryChoice choice;
  if (entries.empty()) return choice;
  if (entries.size() == 1) {
    choice.Kind = EntryChoiceKind::Single;
    return choice;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (HasImageExtension(entries[i].Name)) choice.Candidates.push_back(i);
  }
  if (choice.Candidates.size() == 1) {
    choice.Kind = EntryChoiceKind::Single;
    choice.Index = choice.Candidates.front();
    choice.Candidates.clear();
    return choice;
  }
  if (choice.Candidates.empty()) {
    for (std::size_t i = 0; i < entries.size(); ++i) choice.Candidates.push_back(i);
  }
  choice.Kind = EntryChoiceKind::Several;
  return choice;
}

ZipEntryReader::ZipEntryReader(std::wstring entryName, SourceReading& reading)
    : EntryName(std::move(entryName)), Reading(&reading) {}

ZipEntryReader::~ZipEntryReader() { Close(); }

void ZipEntryReader::Close() noexcept {
  if (Archive != nullptr) archive_read_free(Archive);
  Archive = nullptr;
  Pull = nullptr;
  PullSource = nullptr;
  PullError.clear();
  Found = false;
  Ended = false;
  Pending = nullptr;
  PendingSize = 0;
  Decoded = 0;
}

std::streamsize ZipEntryReader::Read(PullFunction pull, void* source, char* out, std::streamsize count) noexcept {
  Pull = pull;
  PullSource = source;
  std::streamsize given = 0;
  try {
    if (!Ended && !Found) {
      if (Archive == nullptr && !Open()) Ended = true;
      if (!Ended && !FindEntry()) Ended = true;
    }
    while (given < count) {
      if (PendingSize == 0 && (Ended || !NextBlock())) break;
      const std::size_t n = std::min(PendingSize, static_cast<std::size_t>(count - given));
      // The library may hand over an empty block without a buffer (a stored entry does).
      if (n == 0) continue;
      std::memcpy(out + given, Pending, n);
      Pending += n;
      PendingSize -= n;
      given += static_cast<std::streamsize>(n);
    }
  } catch (...) {
    // Only a text that could not be allocated gets here: the entry ends, unexplained.
    Ended = true;
  }
  Pull = nullptr;
  PullSource = nullptr;
  return given > 0 ? given : -1;
}

bool ZipEntryReader::Open() {
  Archive = archive_read_new();
  if (Archive == nullptr) {
    Damage(SystemErrorText(ENOMEM));
    return false;
  }
  InputBuffer.resize(InputBufferSize);
  archive_read_support_format_zip_streamable(Archive);
  archive_read_set_read_callback(Archive, &ZipEntryReader::OnRead);
  archive_read_set_callback_data(Archive, this);
  if (archive_read_open1(Archive) != ARCHIVE_OK) {
    Damage(ArchiveError());
    return false;
  }
  return true;
}

// Entries before the one wanted are read through (a chain cannot seek), and decompressed
// when their sizes follow their data.
bool ZipEntryReader::FindEntry() {
  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(Archive, &entry);
    if (r == ARCHIVE_EOF) {
      Damage(L"the archive holds no file named \"" + EntryName + L"\"");
      return false;
    }
    if (r < ARCHIVE_WARN) {
      Damage(ArchiveError());
      return false;
    }
    if (IsFile(entry) && NameOf(entry) == EntryName) {
      Found = true;
      return true;
    }
  }
}

bool ZipEntryReader::NextBlock() {
  const void* block = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  const int r = archive_read_data_block(Archive, &block, &size, &offset);
  if (r == ARCHIVE_EOF) {
    // The library has compared the entry's sizes and CRC with its header: all held.
    Reading->VerifiedBytes = Decoded;
    Ended = true;
    return false;
  }
  if (r == ARCHIVE_OK || r == ARCHIVE_WARN) {
    Pending = static_cast<const char*>(block);
    PendingSize = block != nullptr ? size : 0;
    Decoded += static_cast<std::int64_t>(PendingSize);
  }
  if (r == ARCHIVE_OK) return true;
  // A warning comes with the entry's last block, when its CRC or its sizes do not match the
  // header: that block is handed on like the rest, none of it confirmed.
  if (r == ARCHIVE_WARN) Reading->ChecksumFailed = true;
  Damage(ArchiveError());
  Ended = true;
  return PendingSize > 0;
}

ssize_t ZipEntryReader::OnRead(::archive* a, void* self, const void** buffer) {
  auto& reader = *static_cast<ZipEntryReader*>(self);
  *buffer = reader.InputBuffer.data();
  if (reader.Pull == nullptr) return 0;
  try {
    errno = 0;
    const std::streamsize n =
        reader.Pull(reader.PullSource, reader.InputBuffer.data(), static_cast<std::streamsize>(reader.InputBuffer.size()));
    if (n <= 0) return 0;
    reader.Reading->Consumed += n;
    return static_cast<ssize_t>(n);
  } catch (...) {
    // The library is C: nothing may be thrown through it. The file below failed to read.
    const int error = errno != 0 ? errno : EIO;
    reader.PullError = SystemErrorText(error);
    archive_set_error(a, error, "read error");
    return -1;
  }
}

std::wstring ZipEntryReader::ArchiveError() const {
  if (!PullError.empty()) return PullError;
  return ErrorOf(Archive, L"damaged archive");
}

void ZipEntryReader::Damage(std::wstring text) {
  if (Reading->DamageText.empty()) Reading->DamageText = std::move(text);
}

}  // namespace velbrook
