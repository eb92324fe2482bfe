// The image forms: what a job writes reads back to the same bytes, the standard tools read it
// and we read theirs, and the headers carry the fields the image format fixes.

#include <gtest/gtest.h>
#include <zstd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>

#include "unit/engine/job/image_fixture.h"

namespace velbrook::test {
namespace {

// Not a whole number of 1 MiB blocks, so the last read is a short one.
constexpr std::size_t DataSize = 3 * MiB + 1234;

std::string ImageName(CompressionKind kind) {
  switch (kind) {
    case CompressionKind::Gzip: return "image.dsk.gz";
    case CompressionKind::Bzip2: return "image.dsk.bz2";
    case CompressionKind::Zlib: return "image.dsk.zz";
    case CompressionKind::Zstd: return "image.dsk.zst";
    case CompressionKind::Xz: return "image.dsk.xz";
    case CompressionKind::None: break;
  }
  return "image.dsk";
}

// ---------------------------------------------------------------------------------------------
// Round trips: plain file -> image of each form and level -> plain file.

class ImageRoundTrip : public ::testing::TestWithParam<std::tuple<CompressionKind, int>> {
 protected:
  static void SetUpTestSuite() { Data = new Bytes(MixedBytes(DataSize)); }
  static void TearDownTestSuite() {
    delete Data;
    Data = nullptr;
  }
  static inline const Bytes* Data = nullptr;
  TempDir Dir;
};

TEST_P(ImageRoundTrip, GivesBackEveryByte) {
  const auto [kind, level] = GetParam();
  writeFile(Dir / "disk.dsk", *Data);

  ImageJob write(Dir / "disk.dsk", Dir / ImageName(kind), {kind, level});
  const JobOutcome written = write.Run();
  ASSERT_TRUE(written.Ended);
  EXPECT_EQ(written.End.Reason, JobEndReason::Completed);
  EXPECT_EQ(written.Position, static_cast<std::int64_t>(DataSize));
  const Bytes image = readFile(Dir / ImageName(kind));
  if (kind == CompressionKind::None) {
    EXPECT_TRUE(SameBytes(*Data, image));
  } else {
    // A third of the data is zeros and a third text: any compressor must make it smaller.
    EXPECT_LT(image.size(), DataSize * 9 / 10);
  }

  ImageJob read(Dir / ImageName(kind), Dir / "back.dsk");
  const JobOutcome readBack = read.Run();
  ASSERT_TRUE(readBack.Ended);
  EXPECT_EQ(readBack.End.Reason, JobEndReason::Completed);
  EXPECT_EQ(readBack.Position, static_cast<std::int64_t>(DataSize));
  EXPECT_TRUE(SameBytes(*Data, readFile(Dir / "back.dsk")));
}

std::string FormAndLevelName(const ::testing::TestParamInfo<std::tuple<CompressionKind, int>>& info) {
  return KindName(std::get<0>(info.param)) + "_level" + std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(AllForms, ImageRoundTrip,
                         ::testing::Combine(::testing::Values(CompressionKind::Gzip, CompressionKind::Bzip2,
                                                              CompressionKind::Zlib, CompressionKind::Zstd,
                                                              CompressionKind::Xz, CompressionKind::None),
                                            ::testing::Values(1, 6, 9)),
                         FormAndLevelName);

// ---------------------------------------------------------------------------------------------
// The standard tools and our images.

class ImageInterop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Data = new Bytes(MixedBytes(2 * MiB + 777, 7)); }
  static void TearDownTestSuite() {
    delete Data;
    Data = nullptr;
  }
  static inline const Bytes* Data = nullptr;
  TempDir Dir;
};

TEST_F(ImageInterop, StandardToolsReadWhatWeWrite) {
  VELBROOK_NEEDS_LINUX_TOOLS();
  writeFile(Dir / "disk.dsk", *Data);
  for (const CompressionKind kind : {CompressionKind::Gzip, CompressionKind::Bzip2, CompressionKind::Zlib,
                                     CompressionKind::Zstd, CompressionKind::Xz}) {
    for (const int level : {1, 9}) {
      SCOPED_TRACE(KindName(kind) + " level " + std::to_string(level));
      CopyImage(Dir / "disk.dsk", Dir / ImageName(kind), {kind, level});
      if (HasFatalFailure()) return;
      ASSERT_TRUE(DecompressWithTool(kind, Dir / ImageName(kind), Dir / "tool.out"))
          << "the standard tool rejected the image";
      EXPECT_TRUE(SameBytes(*Data, readFile(Dir / "tool.out")));
      EXPECT_LT(readFile(Dir / ImageName(kind)).size(), Data->size() * 9 / 10);
    }
  }
}

// The threaded compressors hand out whole chunks of work; data larger than one chunk, with
// a length that is no multiple of anything, must still come back in order and complete.
TEST_F(ImageInterop, ThreadedFormsKeepTheOrderOfManyChunks) {
  VELBROOK_NEEDS_LINUX_TOOLS();
  const Bytes data = MixedBytes(40 * MiB + 12345, 11);
  writeFile(Dir / "big.dsk", data);
  for (const CompressionKind kind : {CompressionKind::Zstd, CompressionKind::Xz}) {
    SCOPED_TRACE(KindName(kind));
    CopyImage(Dir / "big.dsk", Dir / ImageName(kind), {kind, 1});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(DecompressWithTool(kind, Dir / ImageName(kind), Dir / "tool.out"));
    EXPECT_TRUE(SameBytes(data, readFile(Dir / "tool.out")));
  }
}

TEST_F(ImageInterop, WeReadWhatStandardToolsWrite) {
  VELBROOK_NEEDS_LINUX_TOOLS();
  writeFile(Dir / "disk.dsk", *Data);
  const std::string in = Quoted(Dir / "disk.dsk");
  const std::string zlibCompress =
      "python3 -c 'import sys, zlib; "
      "sys.stdout.buffer.write(zlib.compress(open(sys.argv[1], \"rb\").read(), int(sys.argv[2])))' ";
  struct Case {
    std::string Image;
    std::string CommandLine;  // writes the image from the disk file
  };
  const Case cases[] = {
      {"piped.dsk.gz", "gzip -c -6 < " + in},
      // Compressing a named file stores its name and time in the header (FLG.FNAME, MTIME).
      {"named.dsk.gz", "gzip -c -9 " + in},
      {"fast.dsk.gz", "gzip -c -1 < " + in},
      {"small.dsk.bz2", "bzip2 -c -1 < " + in},
      {"large.dsk.bz2", "bzip2 -c -9 < " + in},
      {"fast.dsk.zz", zlibCompress + in + " 1"},
      {"best.dsk.zz", zlibCompress + in + " 9"},
      {"threaded.dsk.zst", "zstd -q -T2 -19 -c < " + in},
      {"plain.dsk.zst", "zstd -q -3 -c < " + in},
      {"threaded.dsk.xz", "xz -T2 -6 -c < " + in},
      {"plain.dsk.xz", "xz -T1 -1 -c < " + in},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Image);
    ASSERT_TRUE(RunCommand(c.CommandLine + " > " + Quoted(Dir / c.Image)));
    ImageJob read(Dir / c.Image, Dir / "back.dsk");
    const JobOutcome outcome = read.Run();
    ASSERT_TRUE(outcome.Ended);
    EXPECT_EQ(outcome.End.Reason, JobEndReason::Completed);
    EXPECT_EQ(outcome.Position, static_cast<std::int64_t>(Data->size()));
    EXPECT_TRUE(SameBytes(*Data, readFile(Dir / "back.dsk")));
  }
}

// ---------------------------------------------------------------------------------------------
// Header fields, for every level.

class ImageHeader : public ::testing::Test {
 protected:
  void SetUp() override { writeFile(Dir / "disk.dsk", MixedBytes(200000, 3)); }

  Bytes WriteImage(CompressionKind kind, int level) {
    CopyImage(Dir / "disk.dsk", Dir / ImageName(kind), {kind, level});
    return readFile(Dir / ImageName(kind));
  }

  TempDir Dir;
};

std::uint8_t At(const Bytes& bytes, std::size_t i) { return static_cast<std::uint8_t>(bytes.at(i)); }

TEST_F(ImageHeader, GzipHasNoNameNoTimeAndTheLevelInXfl) {
  for (int level = 1; level <= 9; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    const Bytes image = WriteImage(CompressionKind::Gzip, level);
    if (HasFatalFailure()) return;
    ASSERT_GE(image.size(), 18U);
    EXPECT_EQ(At(image, 0), 0x1F);  // ID1
    EXPECT_EQ(At(image, 1), 0x8B);  // ID2
    EXPECT_EQ(At(image, 2), 8);     // CM: deflate
    EXPECT_EQ(At(image, 3), 0);     // FLG: no name, comment, extra field or header checksum
    for (std::size_t i = 4; i < 8; ++i) EXPECT_EQ(At(image, i), 0) << "MTIME byte " << i;
    const int xfl = level == 1 ? 4 : level == 9 ? 2 : 0;
    EXPECT_EQ(At(image, 8), xfl);    // XFL
    EXPECT_EQ(At(image, 9), 0xFF);   // OS: unknown
    // ISIZE: the data's length, little-endian.
    const std::uint32_t isize = At(image, image.size() - 4) | At(image, image.size() - 3) << 8 |
                                At(image, image.size() - 2) << 16 |
                                static_cast<std::uint32_t>(At(image, image.size() - 1)) << 24;
    EXPECT_EQ(isize, 200000U);
  }
}

TEST_F(ImageHeader, Bzip2SignatureNamesTheLevelAsBlockSize) {
  for (int level = 1; level <= 9; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    const Bytes image = WriteImage(CompressionKind::Bzip2, level);
    if (HasFatalFailure()) return;
    ASSERT_GE(image.size(), 4U);
    EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "BZh" + std::to_string(level));
  }
}

TEST_F(ImageHeader, ZlibHeaderIsValidAndCarriesTheLevel) {
  for (int level = 1; level <= 9; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    const Bytes image = WriteImage(CompressionKind::Zlib, level);
    if (HasFatalFailure()) return;
    ASSERT_GE(image.size(), 6U);
    const std::uint8_t cmf = At(image, 0);
    const std::uint8_t flg = At(image, 1);
    EXPECT_EQ(cmf, 0x78);  // deflate with a window of 2^15 bytes
    EXPECT_EQ((cmf * 256 + flg) % 31, 0) << "header check bits";
    EXPECT_EQ(flg & 0x20, 0) << "no preset dictionary";
    // FLEVEL, as the compressor records it: 0 fastest, 1 fast, 2 default (6), 3 best.
    const int flevel = level == 1 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    EXPECT_EQ(flg >> 6, flevel);
  }
}

TEST_F(ImageHeader, ZstdIsOneFrameWithAContentChecksum) {
  for (const int level : {1, 9}) {
    SCOPED_TRACE("level " + std::to_string(level));
    const Bytes image = WriteImage(CompressionKind::Zstd, level);
    if (HasFatalFailure()) return;
    ASSERT_GE(image.size(), 5U);
    EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "\x28\xB5\x2F\xFD");  // a frame, not a skippable one
    EXPECT_NE(At(image, 4) & 0x04, 0) << "Content_Checksum_flag";
    // The first frame ends where the file does: nothing follows it.
    EXPECT_EQ(ZSTD_findFrameCompressedSize(image.data(), image.size()), image.size());
  }
}

// What `xz --robot -lvv` says about a file: its lines split at tabs.
std::vector<std::vector<std::string>> XzListing(const std::filesystem::path& image) {
  std::vector<std::vector<std::string>> lines;
  const std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(("xz --robot -lvv " + Quoted(image)).c_str(), "r"), ::pclose);
  if (!pipe) return lines;
  std::string text;
  for (int c; (c = std::fgetc(pipe.get())) != EOF;) text += static_cast<char>(c);
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    lines.push_back(fields);
  }
  return lines;
}

TEST_F(ImageHeader, XzIsOneStreamWithCrc64AndThePresetOfTheLevel) {
  VELBROOK_NEEDS_LINUX_TOOLS();
  // The presets' dictionary sizes tell them apart.
  const struct {
    int Level;
    const char* Filter;
  } cases[] = {{1, "--lzma2=dict=1MiB"}, {6, "--lzma2=dict=8MiB"}, {9, "--lzma2=dict=64MiB"}};
  for (const auto& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.Level));
    (void)WriteImage(CompressionKind::Xz, c.Level);
    if (HasFatalFailure()) return;
    bool sawFile = false;
    int blocks = 0;
    for (const std::vector<std::string>& fields : XzListing(Dir / ImageName(CompressionKind::Xz))) {
      if (fields.empty()) continue;
      if (fields[0] == "file") {
        sawFile = true;
        ASSERT_GE(fields.size(), 7U);
        EXPECT_EQ(fields[1], "1") << "streams";
        EXPECT_EQ(fields[6], "CRC64");
      } else if (fields[0] == "block") {
        ++blocks;
        EXPECT_EQ(fields.back(), c.Filter);
      }
    }
    EXPECT_TRUE(sawFile) << "xz could not list the image";
    EXPECT_GE(blocks, 1);
  }
}

}  // namespace
}  // namespace velbrook::test
