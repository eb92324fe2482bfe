// velbrook-cli and disk images as they are downloaded (os.img.xz, .img.gz, .zip and the rest):
// recognised by their content whatever their name, read whole onto an image or a disk, bytes a
// transfer appended skipped, damage reported with the valid prefix kept, and a source that
// states a size larger than the disk asked about before anything is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cli_runner.h"
#include "downloaded_images.h"
#include "support/file_helpers.h"
#include "support/loop_device.h"
#include "support/machine_support.h"
#include "support/temp_dir.h"

namespace velbrook {
namespace {
namespace fs = std::filesystem;
using test::Bytes;
using test::CliRun;
using test::Downloads;
using test::ImageForm;
constexpr std::size_t MiB = 1048576;

// Names the program reads by their own rule, made by the standard tools.
const ImageForm OwnNames[] = {
    {"dsk", "own.dsk", "cp os.img own.dsk", nullptr},
    {"dsk_gz", "own.dsk.gz", "gzip -n -c os.img > own.dsk.gz", nullptr},
    {"dsk_bz2", "own.dsk.bz2", "bzip2 -c os.img > own.dsk.bz2", nullptr},
    {"dsk_zz", "own.dsk.zz", "pigz -z -c os.img > own.dsk.zz", nullptr},
    {"dsk_zst", "own.dsk.zst", "zstd -q -c os.img > own.dsk.zst", nullptr},
    {"dsk_xz", "own.dsk.xz", "xz -1 -c os.img > own.dsk.xz", nullptr},
};

// What a download page offers, each as the tool that publishers use writes it.
const ImageForm Forms[] = {
    {"gzip", "os.img.gz", "gzip -n -c os.img > os.img.gz", "gzip"},
    {"gzip_pigz", "pigz.img.gz", "pigz -p2 -c os.img > pigz.img.gz", "gzip"},
    {"gzip_members", "members.img.gz",
     "gzip -n -c first.part > members.img.gz && gzip -n -c rest.part >> members.img.gz", "gzip"},
    {"gzip_header_crc", "hcrc.img.gz", "gzip -n -c os.img > hcrc.img.gz", "gzip", test::WithGzipHeaderCrc},
    {"gzip_named_img", "gzipped.img", "gzip -n -c os.img > gzipped.img", "gzip"},
    {"bzip2", "os.img.bz2", "bzip2 -c os.img > os.img.bz2", "bzip2"},
    {"bzip2_pbzip2", "pbzip2.img.bz2", "pbzip2 -p2 -c os.img > pbzip2.img.bz2", "bzip2"},
    {"bzip2_streams", "streams.img.bz2",
     "bzip2 -c first.part > streams.img.bz2 && bzip2 -c rest.part >> streams.img.bz2", "bzip2"},
    {"zlib", "os.img.zz", "pigz -z -p2 -c os.img > os.img.zz", "zlib"},
    {"zlib_streams", "streams.img.zz",
     "pigz -z -c first.part > streams.img.zz && pigz -z -c rest.part >> streams.img.zz", "zlib"},
    {"xz", "os.img.xz", "xz -T2 -1 -c os.img > os.img.xz", "xz"},
    {"xz_blocks", "blocks.img.xz", "xz -T2 -1 --block-size=1MiB -c os.img > blocks.img.xz", "xz"},
    {"xz_streams", "streams.img.xz",
     "xz -T2 -1 -c first.part > streams.img.xz && xz -T2 -1 -c rest.part >> streams.img.xz", "xz"},
    // The largest dictionary accepted.
    {"xz_dict_128", "dict128.img.xz", "xz -c --lzma2=preset=1,dict=128MiB os.img > dict128.img.xz", "xz"},
    {"zstd", "os.img.zst", "zstd -q -T2 -c os.img > os.img.zst", "zstd"},
    {"zstd_frames", "frames.img.zst",
     "zstd -q -T2 -c first.part > frames.img.zst && zstd -q -T2 -c rest.part >> frames.img.zst", "zstd"},
    // Through a pipe the frame states the whole 128 MiB window, the largest accepted.
    {"zstd_long", "long.img.zst", "zstd -q -T2 --long=27 -c < os.img > long.img.zst", "zstd"},
    {"zip", "os.zip", "zip -q os.zip os.img", "zip, entry os.img"},
    {"zip_stored", "stored.zip", "zip -q -0 stored.zip os.img", "zip, entry os.img"},
    {"zip_with_readme", "bundle.zip",
     "cp os.img disk.iso && echo 'Write disk.iso onto a card.' > README.txt && zip -q bundle.zip README.txt disk.iso",
     "zip, entry disk.iso"},
    {"zip_in_folder", "folder.zip", "mkdir -p images && cp os.img images/os.img && zip -q -r folder.zip images",
     "zip, entry images/os.img"},
    {"zip_only_file", "only.zip", "cp os.img sdcard && zip -q only.zip sdcard", "zip, entry sdcard"},
    // A compressed image packed into an archive is decoded as its content shows.
    {"zip_of_xz", "xz.zip", "xz -T2 -1 -c os.img > os.img.xz && zip -q xz.zip os.img.xz", "zip, entry os.img.xz, xz"},
    {"zip_of_gzip", "gz.zip", "gzip -n -c os.img > os.img.gz && zip -q gz.zip os.img.gz", "zip, entry os.img.gz, gzip"},
    {"raw_img", "os.img", nullptr, "raw"},
    {"raw_iso", "os.iso", "cp os.img os.iso", "raw"},
    {"raw_named_xz", "plain.img.xz", "cp os.img plain.img.xz", "raw"},
};

const ImageForm& FormNamed(std::string_view name) {
  for (const ImageForm& form : Forms) {
    if (form.Name == name) return form;
  }
  throw std::invalid_argument("no image form " + std::string(name));
}

template <typename Row>
std::string RowName(const ::testing::TestParamInfo<Row>& info) {
  return info.param.Name;
}

// Equal, and on a difference says where the first one is instead of printing megabytes.
::testing::AssertionResult SamePrefix(const Bytes& original, const Bytes& written, std::size_t length) {
  if (written.size() < length || original.size() < length) {
    return ::testing::AssertionFailure() << "compared " << length << " bytes of " << written.size() << " written and "
                                         << original.size() << " original";
  }
  const auto [at, _] =
      std::mismatch(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(length), original.begin());
  if (at != written.begin() + static_cast<std::ptrdiff_t>(length)) {
    return ::testing::AssertionFailure() << "the bytes differ first at offset " << (at - written.begin());
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult SameBytes(const Bytes& original, const Bytes& written) {
  if (written.size() != original.size()) {
    return ::testing::AssertionFailure() << written.size() << " bytes written, " << original.size() << " expected";
  }
  return SamePrefix(original, written, original.size());
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The log's lines that start with `start`, with that start taken off.
std::vector<std::string> LinesAfter(const CliRun& run, std::string_view start) {
  std::vector<std::string> found;
  for (const std::string& line : run.OutLines()) {
    if (line.starts_with(start)) found.push_back(line.substr(start.size()));
  }
  return found;
}

// The header names the form found, once and before the job starts; a name read by its own rule
// has no such line.
::testing::AssertionResult NamesForm(const CliRun& run, const char* found) {
  const std::vector<std::string> lines = run.OutLines();
  const auto start =
      std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("Start Time:"); });
  const auto first =
      std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("Source Image:"); });
  const auto count =
      std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("Source Image:"); });
  if (found == nullptr) {
    if (count == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the log says \"" << *first << "\" for a name read by its own rule";
  }
  if (count != 1) return ::testing::AssertionFailure() << count << " lines name the source's form in:\n" << run.Out;
  if (*first != std::string("Source Image: ") + found)
    return ::testing::AssertionFailure() << "the log says \"" << *first << '"';
  if (start < first) return ::testing::AssertionFailure() << "the form is named after the job started:\n" << run.Out;
  return ::testing::AssertionSuccess();
}

class DownloadedImageTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(Config); }

  CliRun Run(std::vector<std::string> args) {
    return test::RunCli({.Args = std::move(args), .ConfigHome = Config, .WorkDir = Work.path()});
  }
  // The form as downloaded, made once for this test program.
  static fs::path Made(const ImageForm& form) { return Downloads::Get().Made(form); }
  static const Bytes& Disk() { return Downloads::Get().Disk(); }
  // What the job left under the target's name: the image, or the prefix a job that ended early kept.
  Bytes Written(const char* name) const {
    const fs::path image = Work / name;
    const fs::path part = image.string() + ".part";
    if (fs::exists(image)) return test::readFile(image);
    return fs::exists(part) ? test::readFile(part) : Bytes{};
  }

  test::TempDir Work;
  fs::path Config = Work / "config";
};

// A zeroed disk for the image to be written onto.
class DownloadedImageDiskTest : public DownloadedImageTest {
 protected:
  void SetUp() override {
    VELBROOK_SKIP_UNLESS_LOOP_DEVICES();
    DownloadedImageTest::SetUp();
  }
  test::LoopDevice ZeroedDisk(const char* name, std::size_t size) {
    test::writeFile(Work / name, Bytes(size, 0));
    return test::LoopDevice(Work / name);
  }
};

class OwnNameTest : public DownloadedImageTest, public ::testing::WithParamInterface<ImageForm> {};

TEST_P(OwnNameTest, IsReadAsItsNameSays) {
  const CliRun run = Run({Made(GetParam()).string(), "out.dsk"});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err << run.Out;
  EXPECT_TRUE(SameBytes(Disk(), test::readFile(Work / "out.dsk")));
  EXPECT_TRUE(NamesForm(run, nullptr));
}

INSTANTIATE_TEST_SUITE_P(CliDownloadedImage, OwnNameTest, ::testing::ValuesIn(OwnNames), RowName<ImageForm>);

TEST_F(DownloadedImageTest, ADskFileHoldingGzipIsCopiedAsItIs) {
  const fs::path gzip = Made(FormNamed("gzip"));
  fs::copy_file(gzip, Work / "gzip-inside.dsk");
  const CliRun run = Run({"gzip-inside.dsk", "out.dsk"});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err << run.Out;
  EXPECT_TRUE(SameBytes(test::readFile(gzip), test::readFile(Work / "out.dsk")));
  EXPECT_TRUE(NamesForm(run, nullptr));
}

class FormTest : public DownloadedImageTest, public ::testing::WithParamInterface<ImageForm> {};

TEST_P(FormTest, IsRecognisedByContentAndReadWhole) {
  const CliRun run = Run({Made(GetParam()).string(), "out.dsk"});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err << run.Out;
  EXPECT_TRUE(SameBytes(Disk(), test::readFile(Work / "out.dsk")));
  EXPECT_TRUE(NamesForm(run, GetParam().Found));
}

INSTANTIATE_TEST_SUITE_P(CliDownloadedImage, FormTest, ::testing::ValuesIn(Forms), RowName<ImageForm>);

class FormDiskTest : public DownloadedImageDiskTest, public ::testing::WithParamInterface<ImageForm> {};

TEST_P(FormDiskTest, IsWrittenOntoADisk) {
  const test::LoopDevice disk = ZeroedDisk("disk.img", 6 * MiB);
  const CliRun run = Run({"-y", Made(GetParam()).string(), disk.path().string()});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err << run.Out;
  EXPECT_TRUE(SameBytes(Disk(), test::readRange(disk.path(), 0, Disk().size())));
  EXPECT_TRUE(NamesForm(run, GetParam().Found));
}

INSTANTIATE_TEST_SUITE_P(CliDownloadedImage, FormDiskTest, ::testing::ValuesIn(Forms), RowName<ImageForm>);

// Bytes a transfer or a tool left after the compressed image.
enum class Padding {
  Zeros,
  Text,       // starts no stream of any form
  OtherForm,  // the start of the same disk in another form, which is no further stream of this one
};

struct TrailingCase {
  const char* Name;
  const char* Form;
  Padding Appended;
  std::size_t Count;
  const char* OtherForm = nullptr;
};
void PrintTo(const TrailingCase& row, std::ostream* os) { *os << row.Name; }

Bytes PaddingBytes(const TrailingCase& c, const Bytes& otherForm) {
  switch (c.Appended) {
    case Padding::Zeros:
      return Bytes(c.Count, 0);
    case Padding::Text: {
      const std::string_view text = "The transfer ended here.\n";
      Bytes bytes;
      for (std::size_t i = 0; i < c.Count; ++i) bytes.push_back(static_cast<std::uint8_t>(text[i % text.size()]));
      return bytes;
    }
    case Padding::OtherForm:
      return Bytes(otherForm.begin(), otherForm.begin() + static_cast<std::ptrdiff_t>(c.Count));
  }
  return {};
}

class TrailingBytesTest : public DownloadedImageTest, public ::testing::WithParamInterface<TrailingCase> {};

TEST_P(TrailingBytesTest, AreSkippedAfterEveryStreamIsRead) {
  const TrailingCase& c = GetParam();
  const ImageForm& form = FormNamed(c.Form);
  Bytes padded = test::readFile(Made(form));
  const Bytes appended = PaddingBytes(c, c.OtherForm ? test::readFile(Made(FormNamed(c.OtherForm))) : Bytes{});
  padded.insert(padded.end(), appended.begin(), appended.end());
  test::writeFile(Work / form.File, padded);

  const CliRun run = Run({form.File, "out.dsk"});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err << run.Out;
  EXPECT_TRUE(SameBytes(Disk(), test::readFile(Work / "out.dsk")));
  EXPECT_TRUE(run.OutHasLine("Ignored " + std::to_string(c.Count) + " bytes after the end of the compressed image"))
      << run.Out;
}

const TrailingCase TrailingCases[] = {
    {"gzip_zeros", "gzip", Padding::Zeros, 4096},
    {"gzip_members_text", "gzip_members", Padding::Text, 1000},
    {"gzip_then_xz", "gzip", Padding::OtherForm, 1000, "xz"},
    {"bzip2_zeros", "bzip2", Padding::Zeros, 512},
    {"bzip2_pbzip2_text", "bzip2_pbzip2", Padding::Text, 777},
    {"zlib_zeros", "zlib", Padding::Zeros, 4096},
    {"zlib_streams_zeros", "zlib_streams", Padding::Zeros, 100},
    {"xz_zeros", "xz", Padding::Zeros, 4096},
    {"xz_streams_text", "xz_streams", Padding::Text, 1000},
    {"xz_then_gzip", "xz", Padding::OtherForm, 1000, "gzip"},
    {"zstd_zeros", "zstd", Padding::Zeros, 4096},
    {"zstd_frames_text", "zstd_frames", Padding::Text, 1000},
};

INSTANTIATE_TEST_SUITE_P(CliDownloadedImage, TrailingBytesTest, ::testing::ValuesIn(TrailingCases),
                         RowName<TrailingCase>);

enum class Damage {
  CutInHalf,
  MiddleByteFlipped,
  LateByteFlipped,  // three quarters into the file: inside the second part of a two-part form
  GzipCrc,
  GzipLength,
  GzipHeaderCrc,
  GzipReservedFlag,
};
// What must survive beyond a prefix of the disk.
enum class Kept {
  Prefix,
  FirstPart,           // the whole first part, intact
  FirstPartConfirmed,  // and the checksum failed just after it
};

struct DamageCase {
  const char* Name;
  const char* Form;
  Damage How;
  Kept Survives = Kept::Prefix;
};
void PrintTo(const DamageCase& row, std::ostream* os) { *os << row.Name; }

Bytes Damaged(Bytes bytes, Damage how) {
  switch (how) {
    case Damage::CutInHalf:
      bytes.resize(bytes.size() / 2);
      return bytes;
    case Damage::MiddleByteFlipped:
      bytes[bytes.size() / 2] ^= 0x10;
      return bytes;
    case Damage::LateByteFlipped:
      bytes[bytes.size() / 4 * 3] ^= 0x10;
      return bytes;
    case Damage::GzipCrc:
      return test::WithWrongGzipCrc(std::move(bytes));
    case Damage::GzipLength:
      return test::WithWrongGzipLength(std::move(bytes));
    case Damage::GzipHeaderCrc:
      return test::WithWrongGzipHeaderCrc(std::move(bytes));
    case Damage::GzipReservedFlag:
      return test::WithGzipReservedFlag(std::move(bytes));
  }
  return bytes;
}

// The number after `start` on the report's line that begins with it.
std::optional<std::uint64_t> NumberAfter(const CliRun& run, std::string_view start) {
  const std::vector<std::string> lines = LinesAfter(run, start);
  if (lines.size() != 1) return std::nullopt;
  return std::stoull(lines.front());
}

class DamageTest : public DownloadedImageTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamageTest, EndsTheJobAndKeepsTheValidPrefix) {
  const DamageCase& c = GetParam();
  const ImageForm& form = FormNamed(c.Form);
  test::writeFile(Work / form.File, Damaged(test::readFile(Made(form)), c.How));

  const CliRun run = Run({form.File, "out.dsk"});
  EXPECT_EQ(run.ExitStatus, 3) << run.Err << run.Out;
  EXPECT_FALSE(fs::exists(Work / "out.dsk"));
  const Bytes written = Written("out.dsk");
  const auto damagedAt = NumberAfter(run, "Source damaged or truncated at offset ");
  ASSERT_TRUE(damagedAt) << run.Out;
  // The report never claims bytes that were not written.
  EXPECT_LE(*damagedAt, written.size());
  const auto confirmedTo = NumberAfter(run, "The checksum failed: the bytes after offset ");
  if (confirmedTo) {
    EXPECT_TRUE(run.OutHasLine("The checksum failed: the bytes after offset " + std::to_string(*confirmedTo) +
                               " were not confirmed and may be wrong"))
        << run.Out;
    EXPECT_LE(*confirmedTo, *damagedAt);
  }
  if (c.Survives == Kept::FirstPartConfirmed) {
    ASSERT_TRUE(confirmedTo) << run.Out;
    EXPECT_EQ(*confirmedTo, Downloads::FirstPartSize);
  }
  // A flipped byte may decode into wrong bytes that only a checksum finds; every other damage
  // leaves what was decoded before it intact.
  std::size_t valid = written.size();
  if (c.How == Damage::MiddleByteFlipped || c.How == Damage::LateByteFlipped) {
    valid = std::min<std::size_t>(*damagedAt, confirmedTo.value_or(*damagedAt));
  }
  EXPECT_TRUE(SamePrefix(Disk(), written, valid));
  if (c.Survives != Kept::Prefix) {
    EXPECT_GE(valid, Downloads::FirstPartSize) << run.Out;
  }
}

const DamageCase DamageCases[] = {
    {"gzip_cut", "gzip", Damage::CutInHalf},
    {"gzip_flipped", "gzip", Damage::MiddleByteFlipped},
    {"gzip_second_member_flipped", "gzip_members", Damage::LateByteFlipped, Kept::FirstPart},
    {"gzip_wrong_crc", "gzip_members", Damage::GzipCrc, Kept::FirstPartConfirmed},
    {"gzip_wrong_length", "gzip", Damage::GzipLength},
    {"gzip_wrong_header_crc", "gzip", Damage::GzipHeaderCrc},
    {"gzip_reserved_flag", "gzip", Damage::GzipReservedFlag},
    {"bzip2_cut", "bzip2_streams", Damage::CutInHalf},
    {"bzip2_flipped", "bzip2", Damage::MiddleByteFlipped},
    {"bzip2_second_stream_flipped", "bzip2_streams", Damage::LateByteFlipped, Kept::FirstPart},
    {"zlib_cut", "zlib", Damage::CutInHalf},
    {"zlib_flipped", "zlib", Damage::MiddleByteFlipped},
    {"zlib_second_stream_flipped", "zlib_streams", Damage::LateByteFlipped, Kept::FirstPart},
    {"xz_cut", "xz_blocks", Damage::CutInHalf},
    {"xz_flipped", "xz_blocks", Damage::MiddleByteFlipped},
    {"xz_second_stream_flipped", "xz_streams", Damage::LateByteFlipped, Kept::FirstPart},
    {"zstd_cut", "zstd", Damage::CutInHalf},
    {"zstd_flipped", "zstd", Damage::MiddleByteFlipped},
    {"zstd_second_frame_flipped", "zstd_frames", Damage::LateByteFlipped, Kept::FirstPart},
    {"zip_cut", "zip", Damage::CutInHalf},
    {"zip_flipped", "zip", Damage::MiddleByteFlipped},
};

INSTANTIATE_TEST_SUITE_P(CliDownloadedImage, DamageTest, ::testing::ValuesIn(DamageCases), RowName<DamageCase>);

TEST_F(DownloadedImageTest, AZipOfSeveralImagesIsRefused) {
  const ImageForm two{"zip_two", "two.zip", "cp os.img a.img && cp os.img b.img && zip -q two.zip a.img b.img",
                      nullptr};
  const CliRun run = Run({Made(two).string(), "out.dsk"});
  EXPECT_EQ(run.ExitStatus, 1) << run.Out;
  EXPECT_NE(run.Err.find("holds several images"), std::string::npos) << run.Err;
  EXPECT_FALSE(fs::exists(Work / "out.dsk"));
  EXPECT_FALSE(fs::exists(Work / "out.dsk.part"));
}

// A form that states its size (xz index, zstd frame header, zip entry, gzip trailer) onto a disk.
struct SizeCase {
  const char* Name;
  const char* Form;
};
void PrintTo(const SizeCase& row, std::ostream* os) { *os << row.Name; }

class StatedSizeTest : public DownloadedImageDiskTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(StatedSizeTest, IsAskedAboutAsARawSourceIs) {
  constexpr const char* Question = "Source larger than target drive. Continue anyway?";
  const test::LoopDevice small = ZeroedDisk("small.img", 2 * MiB);
  const std::string source = Made(FormNamed(GetParam().Form)).string();

  const CliRun raw = Run({Made(FormNamed("raw_img")).string(), small.path().string()});
  ASSERT_NE(raw.Err.find(Question), std::string::npos) << raw.Err;
  const CliRun asked = Run({source, small.path().string()});
  EXPECT_EQ(asked.ExitStatus, 1) << asked.Out;
  EXPECT_EQ(asked.Err, raw.Err);
  EXPECT_TRUE(SameBytes(Bytes(2 * MiB, 0), test::readFile(small.path())));

  const test::LoopDevice large = ZeroedDisk("large.img", 6 * MiB);
  const CliRun fits = Run({source, large.path().string()});
  EXPECT_EQ(fits.ExitStatus, 0) << fits.Err << fits.Out;
  EXPECT_EQ(fits.Err.find(Question), std::string::npos) << fits.Err;
  EXPECT_TRUE(SameBytes(Disk(), test::readRange(large.path(), 0, Disk().size())));
}

const SizeCase SizeCases[] = {{"xz", "xz_blocks"}, {"zstd", "zstd"}, {"zip", "zip"}, {"gzip", "gzip"}};

INSTANTIATE_TEST_SUITE_P(CliDownloadedImage, StatedSizeTest, ::testing::ValuesIn(SizeCases), RowName<SizeCase>);

// A window or dictionary the decoder would need more memory for than the program grants.
struct WindowCase {
  const char* Name;
  ImageForm Form;
  std::uint64_t Needed;
};
void PrintTo(const WindowCase& row, std::ostream* os) { *os << row.Name; }

class WindowTest : public DownloadedImageTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(WindowTest, TooLargeIsRefusedAtTheStart) {
  const WindowCase& c = GetParam();
  const CliRun run = Run({Made(c.Form).string(), "out.dsk"});
  EXPECT_EQ(run.ExitStatus, 1) << run.Err << run.Out;
  // The reason follows the refusal on the next line, in whichever stream the program reports a
  // source it could not open.
  std::optional<std::string> reason;
  for (const std::string* stream : {&run.Err, &run.Out}) {
    const std::vector<std::string> lines = Lines(*stream);
    const auto at = std::find_if(lines.begin(), lines.end(), [](const auto& l) {
      return l.find("Could not open source image") != std::string::npos;
    });
    if (at != lines.end() && at + 1 != lines.end()) reason = *(at + 1);
  }
  ASSERT_TRUE(reason) << run.Err << run.Out;
  EXPECT_TRUE(test::NamesSize(*reason, c.Needed)) << *reason;
  EXPECT_TRUE(test::NamesSize(*reason, 128 * MiB)) << *reason;
  EXPECT_FALSE(fs::exists(Work / "out.dsk"));
  EXPECT_FALSE(fs::exists(Work / "out.dsk.part"));
}

const WindowCase WindowCases[] = {
    // Through a pipe zstd does not know the size, so the frame keeps the whole 2 GiB window; xz
    // states the dictionary it was given whatever the size. The first 1 MiB is enough for both.
    {"zstd",
     {"zstd_window", "window.img.zst", "head -c 1048576 os.img | zstd -q --long=31 -c > window.img.zst", nullptr},
     2048 * MiB},
    {"xz",
     {"xz_dict", "dict.img.xz", "head -c 1048576 os.img | xz -c --lzma2=preset=1,dict=256MiB > dict.img.xz", nullptr},
     256 * MiB},
};

INSTANTIATE_TEST_SUITE_P(CliDownloadedImage, WindowTest, ::testing::ValuesIn(WindowCases), RowName<WindowCase>);

// The program's own zstd and xz images are read by the standard tools, and by the program.
struct SavedCase {
  const char* Name;
  const char* Compression;
  const char* Target;
  const char* Unpack;
};
void PrintTo(const SavedCase& row, std::ostream* os) { *os << row.Name; }

class SavedImageTest : public DownloadedImageTest, public ::testing::WithParamInterface<SavedCase> {};

TEST_P(SavedImageTest, IsReadByTheStandardTool) {
  const SavedCase& c = GetParam();
  const CliRun save = Run({"-c", c.Compression, Made(FormNamed("raw_img")).string(), c.Target});
  ASSERT_EQ(save.ExitStatus, 0) << save.Err << save.Out;
  ASSERT_TRUE(test::RunShell(Work.path(), std::string(c.Unpack) + " " + c.Target + " > unpacked.img"));
  EXPECT_TRUE(SameBytes(Disk(), test::readFile(Work / "unpacked.img")));

  const CliRun back = Run({c.Target, "back.dsk"});
  ASSERT_EQ(back.ExitStatus, 0) << back.Err << back.Out;
  EXPECT_TRUE(SameBytes(Disk(), test::readFile(Work / "back.dsk")));
  EXPECT_TRUE(NamesForm(back, nullptr));
}

const SavedCase SavedCases[] = {
    {"zstd", "zstd", "saved.dsk.zst", "zstd -q -d -c"},
    {"xz", "xz", "saved.dsk.xz", "xz -d -c"},
};

INSTANTIATE_TEST_SUITE_P(CliDownloadedImage, SavedImageTest, ::testing::ValuesIn(SavedCases), RowName<SavedCase>);

}  // namespace
}  // namespace velbrook
