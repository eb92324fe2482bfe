// Disk images inside zip archives made by the zip tool: the listing, the choice of the entry,
// and the entry's bytes read through a source chain 1 MiB at a time, as the copy worker reads.
#include <gtest/gtest.h>

#include <boost/iostreams/categories.hpp>
#include <boost/iostreams/filtering_stream.hpp>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <ios>
#include <string>
#include <vector>

#include "engine/job/clone_job.h"
#include "unit/engine/job/image_fixture.h"
#include "engine/job/endpoint_opening.h"
#include "engine/formats/source_reading.h"
#include "engine/base/text_encoding.h"
#include "engine/formats/zip_archive.h"
#include "engine/formats/zip_entry_form.h"

namespace velbrook::test {
namespace {

namespace fs = std::filesystem;
namespace io = boost::iostreams;

// Larger than three of the worker's blocks and not a multiple of one, so the last read is short.
const std::size_t ImageSize = 3 * MiB + 12345;

// What a source chain of the filter and `source` gave, read as the copy worker reads.
template <typename Device>
Bytes ReadThroughChain(Device&& source, const std::wstring& entry, SourceReading& reading) {
  io::filtering_istream chain;
  chain.push(ZipEntryFilter(entry, reading), 65536);
  chain.push(std::forward<Device>(source), 65536);
  Bytes out;
  std::vector<char> block(CopyBlockSize);
  for (;;) {
    chain.read(block.data(), static_cast<std::streamsize>(block.size()));
    EXPECT_FALSE(chain.bad()) << "the filter must end the stream, not fail it";
    if (chain.gcount() <= 0) break;
    out.insert(out.end(), block.begin(), block.begin() + chain.gcount());
  }
  return out;
}

Bytes ReadEntry(const fs::path& archive, const std::wstring& entry, SourceReading& reading) {
  std::ifstream file(archive, std::ios::in | std::ios::binary);
  EXPECT_TRUE(file.is_open()) << archive;
  return ReadThroughChain(file, entry, reading);
}

// `read` is the start of `original`, byte for byte.
::testing::AssertionResult IsPrefix(const Bytes& original, const Bytes& read) {
  if (read.size() > original.size()) return ::testing::AssertionFailure() << "read " << read.size() << " bytes of " << original.size();
  return SameBytes(Bytes(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(read.size())), read);
}

std::vector<std::wstring> Names(const ZipListing& listing) {
  std::vector<std::wstring> names;
  for (const ZipEntryInfo& entry : listing.Entries) names.push_back(entry.Name);
  return names;
}

// A folder with the disk image `disk.img` (and whatever a case adds) to make archives in.
class ZipArchiveTest : public ::testing::Test {
 protected:
  ZipArchiveTest() : Image(MixedBytes(ImageSize)) {
    fs::create_directory(Dir / "in");
    writeFile(Dir / "in" / "disk.img", Image);
  }

  // Runs `zip ARGS` in the input folder, the archive named by `archive` (or its pipe's
  // output); the command must succeed.
  fs::path Zip(const std::string& arguments, const std::string& archive = "out.zip") {
    const fs::path path = Dir / archive;
    EXPECT_TRUE(RunCommand("cd " + Quoted(Dir / "in") + " && " + arguments + " 2>/dev/null"))
        << arguments;
    return path;
  }
  std::string Out(const std::string& archive = "out.zip") const { return Quoted(Dir / archive); }

  TempDir Dir;
  Bytes Image;
};

struct FormCase {
  const char* Name;
  const char* Arguments;  // OUT stands for the archive's path
  bool SizeStated;        // the local header states the entry's size
};

std::string WithOut(std::string arguments, const std::string& out) {
  const std::size_t at = arguments.find("OUT");
  return at == std::string::npos ? arguments : arguments.replace(at, 3, out);
}

class ZipFormTest : public ZipArchiveTest, public ::testing::WithParamInterface<FormCase> {};

// Every form the zip tool writes an entry in gives the entry's exact bytes, its CRC held.
TEST_P(ZipFormTest, GivesTheEntryExactly) {
  VELBROOK_NEEDS_LINUX_TOOLS();
  const fs::path archive = Zip(WithOut(GetParam().Arguments, Out()));

  const ZipListing listing = ListZipEntries(archive.wstring());
  ASSERT_TRUE(listing.Ok()) << Utf8FromWide(listing.Error);
  ASSERT_EQ(listing.Entries.size(), 1u);
  EXPECT_EQ(listing.Entries[0].Name, L"disk.img");
  EXPECT_EQ(listing.Entries[0].Size, GetParam().SizeStated ? static_cast<std::int64_t>(ImageSize) : -1);

  SourceReading reading;
  const Bytes read = ReadEntry(archive, L"disk.img", reading);
  EXPECT_TRUE(SameBytes(Image, read));
  EXPECT_FALSE(reading.Damaged()) << Utf8FromWide(reading.DamageText);
  EXPECT_FALSE(reading.ChecksumFailed);
  EXPECT_EQ(reading.VerifiedBytes, static_cast<std::int64_t>(ImageSize));
  EXPECT_GT(reading.Consumed.load(), 0);
  EXPECT_LE(reading.Consumed.load(), static_cast<std::int64_t>(fs::file_size(archive)));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ZipFormTest,
    ::testing::Values(FormCase{"Deflated", "zip -q OUT disk.img", true},
                      FormCase{"Stored", "zip -q -0 OUT disk.img", true},
                      FormCase{"Zip64", "zip -q -fz OUT disk.img", true},
                      // Written to a pipe, the tool cannot go back: the CRC and the compressed
                      // size follow the data.
                      FormCase{"DeflatedToPipe", "zip -q - disk.img | cat > OUT", true},
                      FormCase{"StoredToPipe", "zip -q -0 - disk.img | cat > OUT", true},
                      // Python's writer leaves the local header's sizes at 0 on a pipe: they
                      // are known only after the data.
                      FormCase{"SizesOnlyAfterTheData",
                               "python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.stdout.buffer, \"w\", "
                               "zipfile.ZIP_DEFLATED); z.write(\"disk.img\"); z.close()' | cat > OUT",
                               false}),
    [](const auto& info) { return std::string(info.param.Name); });

// The tool has no name to give data from its standard input.
TEST_F(ZipArchiveTest, FromStandardInputTheEntryIsNamedDash) {
  VELBROOK_NEEDS_LINUX_TOOLS();
  const fs::path archive = Zip("zip -q - - < disk.img | cat > " + Out());
  const ZipListing listing = ListZipEntries(archive.wstring());
  ASSERT_TRUE(listing.Ok()) << Utf8FromWide(listing.Error);
  EXPECT_EQ(Names(listing), std::vector<std::wstring>{L"-"});
  SourceReading reading;
  EXPECT_TRUE(SameBytes(Image, ReadEntry(archive, L"-", reading)));
  EXPECT_FALSE(reading.Damaged()) << Utf8FromWide(reading.DamageText);
}

TEST_F(ZipArchiveTest, ListsFilesInOrderWithoutFolders) {
  VELBROOK_NEEDS_LINUX_TOOLS();
  fs::create_directories(Dir / "in" / "images" / "empty");
  writeFile(Dir / "in" / "images" / "b.IMG", TextBytes(5000));
  writeFile(Dir / "in" / "README.txt", TextBytes(100));
  const fs::path archive = Zip("zip -q -r " + Out() + " disk.img images README.txt");

  const ZipListing listing = ListZipEntries(archive.wstring());
  ASSERT_TRUE(listing.Ok()) << Utf8FromWide(listing.Error);
  EXPECT_EQ(Names(listing), (std::vector<std::wstring>{L"disk.img", L"images/b.IMG", L"README.txt"}));
  ASSERT_EQ(listing.Entries.size(), 3u);
  EXPECT_EQ(listing.Entries[1].Size, 5000);
  EXPECT_EQ(listing.Entries[2].Size, 100);
}

// The entry wanted comes after others, some of them written with their sizes after the data.
TEST_F(ZipArchiveTest, ReadsAnEntryBehindOthers) {
  VELBROOK_NEEDS_LINUX_TOOLS();
  writeFile(Dir / "in" / "first.img", RandomBytes(700000, 7));
  const Bytes second = TextBytes(2 * MiB + 3, 9);
  writeFile(Dir / "in" / "second.img", second);
  for (const std::string& command : {"zip -q " + Out() + " first.img disk.img second.img",
                                     "zip -q - first.img disk.img second.img | cat > " + Out()}) {
    SCOPED_TRACE(command);
    fs::remove(Dir / "out.zip");
    const fs::path archive = Zip(command);
    SourceReading reading;
    EXPECT_TRUE(SameBytes(second, ReadEntry(archive, L"second.img", reading)));
    EXPECT_FALSE(reading.Damaged()) << Utf8FromWide(reading.DamageText);
    SourceReading middle;
    EXPECT_TRUE(SameBytes(Image, ReadEntry(archive, L"disk.img", middle)));
  }
}

TEST_F(ZipArchiveTest, EmptyArchiveListsNothing) {
  VELBROOK_NEEDS_LINUX_TOOLS();
  const fs::path archive = Zip("zip -q " + Out() + " disk.img && zip -q -d " + Out() + " disk.img");
  ASSERT_EQ(fs::file_size(archive), 22u) << "the tool left more than the end record";
  const ZipListing listing = ListZipEntries(archive.wstring());
  EXPECT_TRUE(listing.Ok()) << Utf8FromWide(listing.Error);
  EXPECT_TRUE(listing.Entries.empty());
  EXPECT_EQ(ChooseDiskImageEntry(listing.Entries).Kind, EntryChoiceKind::NoEntry);
}

TEST_F(ZipArchiveTest, ListingFailsWithAReason) {
  writeFile(Dir / "not-a-zip.img", TextBytes(4096));
  const ZipListing text = ListZipEntries((Dir / "not-a-zip.img").wstring());
  EXPECT_FALSE(text.Ok());
  EXPECT_TRUE(text.Entries.empty());

  const ZipListing missing = ListZipEntries((Dir / "missing.zip").wstring());
  EXPECT_EQ(missing.Error, SystemErrorText(ENOENT));
}

// A cut archive lists the entries whose headers came before the cut, and says it was cut.
TEST_F(ZipArchiveTest, CutArchiveListsWhatCameBefore) {
  VELBROOK_NEEDS_LINUX_TOOLS();
  writeFile(Dir / "in" / "b.img", RandomBytes(100000, 3));
  const fs::path archive = Zip("zip -q " + Out() + " b.img disk.img");
  fs::resize_file(archive, 50000);
  const ZipListing listing = ListZipEntries(archive.wstring());
  EXPECT_FALSE(listing.Ok());
  EXPECT_EQ(Names(listing), (std::vector<std::wstring>{L"b.img"}));
}

struct CutCase {
  const char* Name;
  const char* Arguments;
  double Keep;  // the part of the archive left
};

class ZipCutTest : public ZipArchiveTest, public ::testing::WithParamInterface<CutCase> {};

// A cut archive gives an intact prefix of the entry (as much as the library could decode
// before the cut) and then ends with the damage named.
TEST_P(ZipCutTest, GivesAnIntactPrefixThenDamage) {
  VELBROOK_NEEDS_LINUX_TOOLS();
  const fs::path archive = Zip(WithOut(GetParam().Arguments, Out()));
  const auto size = static_cast<double>(fs::file_size(archive));
  const auto kept = static_cast<std::uintmax_t>(size * GetParam().Keep);
  fs::resize_file(archive, kept);

  SourceReading reading;
  const Bytes read = ReadEntry(archive, L"disk.img", reading);
  EXPECT_TRUE(IsPrefix(Image, read));
  EXPECT_LT(read.size(), Image.size());
  // Decoded data is never smaller than what it was decoded from, bar a header and the last
  // piece the library had in hand at the cut.
  EXPECT_GE(read.size() + 256 * 1024, kept) << "too little of the prefix came out";
  EXPECT_TRUE(reading.Damaged());
  EXPECT_FALSE(reading.ChecksumFailed);
  EXPECT_EQ(reading.VerifiedBytes, 0);
  EXPECT_EQ(reading.Consumed.load(), static_cast<std::int64_t>(kept));
}

INSTANTIATE_TEST_SUITE_P(Cuts, ZipCutTest,
                         ::testing::Values(CutCase{"DeflatedHalf", "zip -q OUT disk.img", 0.5},
                                           CutCase{"StoredHalf", "zip -q -0 OUT disk.img", 0.5},
                                           CutCase{"StoredBeforeItsEnd", "zip -q -0 OUT disk.img", 0.999},
                                           CutCase{"DeflatedToPipeHalf", "zip -q - disk.img | cat > OUT", 0.5}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ZipArchiveTest, CutInsideTheHeaderGivesNothing) {
  VELBROOK_NEEDS_LINUX_TOOLS();
  const fs::path archive = Zip("zip -q " + Out() + " disk.img");
  fs::resize_file(archive, 20);
  SourceReading reading;
  EXPECT_TRUE(ReadEntry(archive, L"disk.img", reading).empty());
  EXPECT_TRUE(reading.Damaged());
}

// A changed byte in stored data is found only by the CRC at the entry's end: every byte has
// been handed on by then, and the report must not call them confirmed.
TEST_F(ZipArchiveTest, ChangedStoredByteFailsTheChecksum) {
  VELBROOK_NEEDS_LINUX_TOOLS();
  const fs::path archive = Zip("zip -q -0 " + Out() + " disk.img");
  Bytes bytes = readFile(archive);
  const std::size_t at = bytes.size() / 2;
  bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
  writeFile(archive, bytes);

  SourceReading reading;
  const Bytes read = ReadEntry(archive, L"disk.img", reading);
  ASSERT_EQ(read.size(), Image.size());
  EXPECT_FALSE(SameBytes(Image, read));
  EXPECT_TRUE(reading.Damaged());
  EXPECT_TRUE(reading.ChecksumFailed);
  EXPECT_NE(reading.DamageText.find(L"CRC"), std::wstring::npos) << Utf8FromWide(reading.DamageText);
  EXPECT_EQ(reading.VerifiedBytes, 0);
}

// In deflated data a changed byte breaks the decoding or the CRC; either way it is damage,
// and what came out before it is unconfirmed.
TEST_F(ZipArchiveTest, ChangedDeflatedByteIsFound) {
  VELBROOK_NEEDS_LINUX_TOOLS();
  const fs::path archive = Zip("zip -q " + Out() + " disk.img");
  const Bytes original = readFile(archive);
  for (const double where : {0.2, 0.5, 0.8}) {
    SCOPED_TRACE(where);
    Bytes bytes = original;
    const auto at = static_cast<std::size_t>(static_cast<double>(bytes.size()) * where);
    bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
    writeFile(archive, bytes);

    SourceReading reading;
    const Bytes read = ReadEntry(archive, L"disk.img", reading);
    EXPECT_TRUE(reading.Damaged());
    EXPECT_EQ(reading.VerifiedBytes, 0);
    if (reading.DamageText.find(L"CRC") != std::wstring::npos) {
      EXPECT_TRUE(reading.ChecksumFailed);
    }
    EXPECT_LE(read.size(), Image.size() + MiB);
  }
}

TEST_F(ZipArchiveTest, MissingEntryIsDamageNamingIt) {
  VELBROOK_NEEDS_LINUX_TOOLS();
  const fs::path archive = Zip("zip -q " + Out() + " disk.img");
  SourceReading reading;
  EXPECT_TRUE(ReadEntry(archive, L"other.img", reading).empty());
  EXPECT_NE(reading.DamageText.find(L"other.img"), std::wstring::npos) << Utf8FromWide(reading.DamageText);
  EXPECT_FALSE(reading.ChecksumFailed);
  // The search went through the whole entry up to the archive's directory.
  EXPECT_GT(reading.Consumed.load(), static_cast<std::int64_t>(fs::file_size(archive)) - 1024);
}

TEST_F(ZipArchiveTest, FolderOfTheSameNameIsNotTheEntry) {
  VELBROOK_NEEDS_LINUX_TOOLS();
  fs::create_directory(Dir / "in" / "sub.img");
  const fs::path archive = Zip("zip -q " + Out() + " sub.img");
  SourceReading reading;
  EXPECT_TRUE(ReadEntry(archive, L"sub.img", reading).empty());
  EXPECT_TRUE(reading.Damaged());
}

// The archive's bytes, until a read fails as a disk's would.
class FailingFile {
 public:
  using char_type = char;
  using category = io::source_tag;

  FailingFile(Bytes bytes, std::size_t failAt) : Data(std::make_shared<Bytes>(std::move(bytes))), FailAt(failAt) {}

  std::streamsize read(char* out, std::streamsize count) {
    if (Position >= FailAt) {
      errno = EIO;
      throw std::ios_base::failure("read error");
    }
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), FailAt - Position);
    std::copy_n(Data->begin() + static_cast<std::ptrdiff_t>(Position), n, out);
    Position += n;
    return static_cast<std::streamsize>(n);
  }

 private:
  std::shared_ptr<Bytes> Data;
  std::size_t FailAt;
  std::size_t Position = 0;
};

TEST_F(ZipArchiveTest, ReadErrorBelowIsDamageWithTheSystemsReason) {
  VELBROOK_NEEDS_LINUX_TOOLS();
  const fs::path archive = Zip("zip -q -0 " + Out() + " disk.img");
  const Bytes bytes = readFile(archive);
  SourceReading reading;
  const Bytes read = ReadThroughChain(FailingFile(bytes, MiB), L"disk.img", reading);
  EXPECT_TRUE(IsPrefix(Image, read));
  EXPECT_GT(read.size(), MiB / 2);
  EXPECT_EQ(reading.DamageText, SystemErrorText(EIO));
}

struct ChoiceCase {
  const char* Name;
  std::vector<std::wstring> Entries;
  EntryChoiceKind Kind;
  std::size_t Index;                   // for Single
  std::vector<std::size_t> Candidates;  // for Several
};

class ChooseEntryTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseEntryTest, FollowsTheRule) {
  std::vector<ZipEntryInfo> entries;
  for (const std::wstring& name : GetParam().Entries) entries.push_back({name, 1});
  const EntryChoice choice = ChooseDiskImageEntry(entries);
  EXPECT_EQ(choice.Kind, GetParam().Kind);
  if (choice.Kind == EntryChoiceKind::Single) {
    EXPECT_EQ(choice.Index, GetParam().Index);
  }
  EXPECT_EQ(choice.Candidates, GetParam().Candidates);
}

INSTANTIATE_TEST_SUITE_P(
    Rule, ChooseEntryTest,
    ::testing::Values(
        ChoiceCase{"Empty", {}, EntryChoiceKind::NoEntry, 0, {}},
        ChoiceCase{"OnlyEntryWhateverItsName", {L"README.txt"}, EntryChoiceKind::Single, 0, {}},
        ChoiceCase{"OneImageBesideText", {L"README.txt", L"os.img"}, EntryChoiceKind::Single, 1, {}},
        ChoiceCase{"ExtensionInAnyCase", {L"a.txt", L"dir/OS.Iso", L"b.md"}, EntryChoiceKind::Single, 1, {}},
        ChoiceCase{"RawAndBin", {L"x.raw", L"y.txt"}, EntryChoiceKind::Single, 0, {}},
        ChoiceCase{"BinCounts", {L"notes", L"fw.BIN"}, EntryChoiceKind::Single, 1, {}},
        ChoiceCase{"SeveralImages", {L"a.img", L"README", L"b.iso"}, EntryChoiceKind::Several, 0, {0, 2}},
        ChoiceCase{"NoImageAmongSeveral", {L"a.txt", L"b.dat"}, EntryChoiceKind::Several, 0, {0, 1}},
        // Only the end of the name counts.
        ChoiceCase{"ExtensionInsideTheName", {L"a.img.txt", L"b.img.sig"}, EntryChoiceKind::Several, 0, {0, 1}}),
    [](const auto& info) { return std::string(info.param.Name); });


struct NestedCase {
  const char* Name;
  const char* Pack;  // makes in/os.img.EXT from in/disk.img with a standard tool
  const char* Entry;
  ImageForm Form;
  CompressionKind Kind;
};

class ZipNestedFormTest : public ZipArchiveTest, public ::testing::WithParamInterface<NestedCase> {};

// A compressed image packed into an archive, as operating systems are downloaded: the entry is
// told by its content and decoded through the source chain the job builds, to the last byte.
TEST_P(ZipNestedFormTest, ACompressedEntryIsDecoded) {
  VELBROOK_NEEDS_LINUX_TOOLS();
  const NestedCase& c = GetParam();
  const fs::path archive = Zip(std::string(c.Pack) + " && zip -q " + Out() + " " + c.Entry);
  const std::wstring entry = WideFromUtf8(c.Entry);

  const ZipEntryForm forms = ProbeZipEntryForm(archive.wstring(), entry);
  EXPECT_TRUE(forms.Error.empty()) << Utf8FromWide(forms.Error);
  EXPECT_EQ(forms.Form, c.Form);
  EXPECT_EQ(forms.Inner, ImageForm::Raw);
  EXPECT_EQ(NestedEntryRefusal(entry, forms), L"");

  CloneJob job;
  job.Request.SourcePath = archive.wstring();
  job.Plan.SourceEntry = entry;
  job.Plan.SourceCompression = c.Kind;
  ASSERT_TRUE(OpenSourceImage(job).Ok());
  Bytes read;
  std::vector<std::byte> block(CopyBlockSize);
  for (std::int64_t position = 0;;) {
    const SourceBlock got = job.Run.Source->ReadAt(position, block.data(), block.size());
    if (got.Count <= 0) break;
    read.insert(read.end(), reinterpret_cast<const std::uint8_t*>(block.data()),
                reinterpret_cast<const std::uint8_t*>(block.data()) + got.Count);
    position += got.Count;
  }
  EXPECT_TRUE(SameBytes(Image, read));
  // The decoder's findings are the disk's; the archive's bytes read are the progress.
  EXPECT_FALSE(job.Run.SourceRead.Damaged()) << Utf8FromWide(job.Run.SourceRead.DamageText);
  EXPECT_FALSE(job.Run.ArchiveRead.Damaged()) << Utf8FromWide(job.Run.ArchiveRead.DamageText);
  EXPECT_EQ(job.Run.SourceRead.VerifiedBytes, static_cast<std::int64_t>(ImageSize));
  EXPECT_GT(job.Run.ArchiveRead.Consumed.load(), 0);
  EXPECT_LE(job.Run.ArchiveRead.Consumed.load(), static_cast<std::int64_t>(fs::file_size(archive)));
  AbandonEndpoints(job);
}

INSTANTIATE_TEST_SUITE_P(
    StandardTools, ZipNestedFormTest,
    ::testing::Values(NestedCase{"Gzip", "gzip -9 -c disk.img > os.img.gz", "os.img.gz", ImageForm::Gzip, CompressionKind::Gzip},
                      NestedCase{"Bzip2", "bzip2 -c disk.img > os.img.bz2", "os.img.bz2", ImageForm::Bzip2, CompressionKind::Bzip2},
                      NestedCase{"Zlib", "pigz -z -c disk.img > os.img.zz", "os.img.zz", ImageForm::Zlib, CompressionKind::Zlib},
                      NestedCase{"Zstd", "zstd -q -c disk.img > os.img.zst", "os.img.zst", ImageForm::Zstd, CompressionKind::Zstd},
                      NestedCase{"Xz", "xz -c disk.img > os.img.xz", "os.img.xz", ImageForm::Xz, CompressionKind::Xz}),
    [](const auto& info) { return std::string(info.param.Name); });

// Anything packed deeper than one compression inside the archive is refused in words that say
// what was found; a raw entry is read as it is.
TEST_F(ZipArchiveTest, EntriesPackedDeeperAreRefused) {
  VELBROOK_NEEDS_LINUX_TOOLS();
  const struct {
    const char* Pack;  // makes in/ENTRY
    const char* Entry;
    const char* Refusal;  // empty: read
  } cases[] = {
      {"true", "disk.img", ""},
      {"zip -q inner.zip disk.img", "inner.zip",
       "The entry inner.zip is itself a zip archive: an archive inside the archive is not read. Extract it and name it as "
       "the source."},
      {"zip -q inner.zip disk.img && xz -c inner.zip > inner.zip.xz", "inner.zip.xz",
       "The entry inner.zip.xz is xz data that holds a zip archive: inside an archive only one level of compression is "
       "read. Extract it and name it as the source."},
      {"gzip -c disk.img | zstd -q -c > twice.img.gz.zst", "twice.img.gz.zst",
       "The entry twice.img.gz.zst is zstd data that holds gzip data: inside an archive only one level of compression "
       "is read. Extract it and name it as the source."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Entry);
    const std::string archive = std::string(c.Entry) + ".zip";
    const fs::path path = Zip(std::string(c.Pack) + " && zip -q " + Out(archive) + " " + c.Entry, archive);
    const std::wstring entry = WideFromUtf8(c.Entry);
    const ZipEntryForm forms = ProbeZipEntryForm(path.wstring(), entry);
    EXPECT_TRUE(forms.Error.empty()) << Utf8FromWide(forms.Error);
    EXPECT_EQ(Utf8FromWide(NestedEntryRefusal(entry, forms)), c.Refusal);
  }
}

}  // namespace
}  // namespace velbrook::test
