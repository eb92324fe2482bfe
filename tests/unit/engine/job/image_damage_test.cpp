// Sources that end the job early: data that is not in the form the name promises, images cut
// short, damaged bytes. Every byte decoded before the damage is written, and nothing after it.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include <zlib.h>

#include "engine/base/text_encoding.h"
#include "engine/formats/image_paths.h"
#include "image_fixture.h"

namespace velbrook::test {
namespace {

// The file name of an image of this form.
std::string Extension(CompressionKind kind) { return Utf8FromWide(ImageExtensionFor(true, kind)); }

class DamagedSource : public ::testing::Test {
 protected:
  // An image of `data` in the given form, made by the program itself.
  Bytes MakeImage(const Bytes& data, CompressionKind kind, int level = 6) {
    writeFile(Dir / "disk.dsk", data);
    const auto image = Dir / ("made" + Extension(kind));
    CopyImage(Dir / "disk.dsk", image, {kind, level});
    return readFile(image);
  }

  // Copies `image` (bytes of a file named like `kind`) into a plain target and checks what every
  // damaged source must leave: a job ended as SourceDamaged, a target that is the start of
  // `original`, and a Position that counts exactly the bytes in the target. Returns the
  // Position (-1 when the worker did not end); `checksumFailed` receives what the decoder said
  // of the checksum.
  std::int64_t CopyDamaged(const Bytes& image, CompressionKind kind, const Bytes& original,
                           bool* checksumFailed = nullptr) {
    const auto source = Dir / ("damaged" + Extension(kind));
    const auto target = Dir / "copy.dsk";
    writeFile(source, image);
    ImageJob job(source, target);
    const JobOutcome outcome = job.Run();
    EXPECT_TRUE(outcome.Ended);
    if (!outcome.Ended) return -1;
    EXPECT_EQ(outcome.End.Reason, JobEndReason::SourceDamaged);
    EXPECT_EQ(outcome.End.Offset, outcome.Position) << "the damage is reported where the copy stopped";
    const Bytes copied = readFile(target);
    EXPECT_EQ(outcome.Position, static_cast<std::int64_t>(copied.size()));
    EXPECT_LE(copied.size(), original.size());
    EXPECT_FALSE(job.Job().Run.SourceRead.DamageText.empty()) << "the report must say what the decoder found";
    if (checksumFailed != nullptr) *checksumFailed = job.Job().Run.SourceRead.ChecksumFailed;
    const Bytes expected(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(
                                                                  std::min(copied.size(), original.size())));
    EXPECT_TRUE(SameBytes(expected, copied)) << "the target must hold the start of the disk and nothing else";
    return outcome.Position;
  }

  TempDir Dir;
};

TEST_F(DamagedSource, DataNotInTheNamedFormEndsAtTheFirstRead) {
  const Bytes data = MixedBytes(2 * MiB + 99, 11);
  const Bytes gzipImage = MakeImage(data, CompressionKind::Gzip);
  const Bytes bzip2Image = MakeImage(data, CompressionKind::Bzip2);
  ASSERT_FALSE(HasFatalFailure());
  struct Case {
    std::string What;
    CompressionKind NamedAs;
    Bytes Content;
  };
  const Case cases[] = {
      {"plain data named .dsk.gz", CompressionKind::Gzip, data},
      {"bzip2 image named .dsk.gz", CompressionKind::Gzip, bzip2Image},
      {"gzip image named .dsk.bz2", CompressionKind::Bzip2, gzipImage},
      {"random bytes named .dsk.bz2", CompressionKind::Bzip2, RandomBytes(MiB, 5)},
      {"gzip image named .dsk.zz", CompressionKind::Zlib, gzipImage},
      {"random bytes named .dsk.zz", CompressionKind::Zlib, RandomBytes(MiB, 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(CopyDamaged(c.Content, c.NamedAs, data), 0);
  }
}

TEST_F(DamagedSource, ImageCutShortKeepsEveryByteBeforeTheCut) {
  const Bytes data = MixedBytes(3 * MiB + 1234, 12);
  for (const CompressionKind kind : {CompressionKind::Gzip, CompressionKind::Bzip2, CompressionKind::Zlib}) {
    const Bytes image = MakeImage(data, kind, 9);
    ASSERT_FALSE(HasFatalFailure());
    struct Cut {
      std::string What;
      std::size_t Keep;             // bytes of the image left
      std::int64_t ExpectedCopied;  // -1: some whole number of blocks, checked by CopyDamaged
    };
    const Cut cuts[] = {
        // Every data byte is there, only (part of) the checksum trailer is missing: every byte
        // is copied, and the job still ends as damaged.
        {"last byte missing", image.size() - 1, static_cast<std::int64_t>(data.size())},
        {"last 4 bytes missing", image.size() - 4, static_cast<std::int64_t>(data.size())},
        {"cut in the middle", image.size() / 2, -1},
        {"header only", 3, 0},
        {"empty file", 0, 0},
    };
    for (const Cut& cut : cuts) {
      SCOPED_TRACE(KindName(kind) + ", " + cut.What);
      const Bytes damaged(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(cut.Keep));
      const std::int64_t copied = CopyDamaged(damaged, kind, data);
      if (cut.ExpectedCopied >= 0) {
        EXPECT_EQ(copied, cut.ExpectedCopied);
      }
    }
  }
}

// A gzip (window bits 31) or zlib (15) image of `data` in one stream, with a full flush after
// `syncAt` data bytes. Returns the image and the offset of the byte that starts the deflate block
// after the flush: damage there is seen by the decoder at once, and its place in the data is known.
std::pair<Bytes, std::size_t> DeflateWithSyncPoint(const Bytes& data, std::size_t syncAt, int windowBits) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes image(deflateBound(&z, data.size()) + 64);
  z.next_out = reinterpret_cast<Bytef*>(image.data());
  z.avail_out = static_cast<uInt>(image.size());
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(asChars(data)));
  z.avail_in = static_cast<uInt>(syncAt);
  EXPECT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
  const std::size_t blockStart = z.total_out;
  z.avail_in = static_cast<uInt>(data.size() - syncAt);
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  image.resize(z.total_out);
  deflateEnd(&z);
  return {image, blockStart};
}

// The byte offset of a byte that lies wholly inside the bzip2 block header (the 48-bit block
// magic 0x314159265359, at any bit position) nearest to `near`; 0 if there is none.
std::size_t Bzip2BlockMagicByte(const Bytes& image, std::size_t near) {
  constexpr std::uint64_t Magic = 0x314159265359ULL;
  constexpr std::uint64_t Mask = (1ULL << 48) - 1;
  std::uint64_t window = 0;
  std::size_t best = 0;
  for (std::size_t bit = 0; bit < image.size() * 8; ++bit) {
    const auto byte = static_cast<std::uint8_t>(image[bit / 8]);
    window = ((window << 1) | ((byte >> (7 - bit % 8)) & 1U)) & Mask;
    if (bit >= 47 && window == Magic) {
      const std::size_t first = bit - 47;            // first bit of the magic
      const std::size_t inside = (first + 7) / 8;    // first byte wholly within it
      const auto distance = [near](std::size_t at) { return at > near ? at - near : near - at; };
      if (best == 0 || distance(inside) < distance(best)) best = inside;
    }
  }
  return best;
}

TEST_F(DamagedSource, DamageInTheMiddleKeepsEveryByteBeforeIt) {
  const Bytes data = TextBytes(6 * MiB + 4321, 13);
  constexpr std::size_t SyncAt = 3 * MiB + 300000;  // inside the fourth block of the copy
  for (const auto& [kind, windowBits] : {std::pair{CompressionKind::Gzip, 31}, std::pair{CompressionKind::Zlib, 15}}) {
    SCOPED_TRACE(KindName(kind) + ", reserved block type after data byte " + std::to_string(SyncAt));
    auto [image, blockStart] = DeflateWithSyncPoint(data, SyncAt, windowBits);
    // 0xFF: the last block (BFINAL 1) of the reserved type 3, which no decoder accepts.
    image[blockStart] = static_cast<char>(0xFF);
    // Every byte before the damage is copied, also those of the block that meets it.
    EXPECT_EQ(CopyDamaged(image, kind, data), static_cast<std::int64_t>(SyncAt));
  }
  {
    // Level 1: a bzip2 block header every 100,000 bytes or so.
    const Bytes image = MakeImage(data, CompressionKind::Bzip2, 1);
    ASSERT_FALSE(HasFatalFailure());
    const std::size_t at = Bzip2BlockMagicByte(image, image.size() / 2);
    ASSERT_GT(at, 0U) << "no block header found";
    SCOPED_TRACE("bzip2, block header byte " + std::to_string(at) + " of " + std::to_string(image.size()));
    Bytes damaged = image;
    damaged[at] = static_cast<char>(damaged[at] ^ 0xFF);
    const std::int64_t copied = CopyDamaged(damaged, CompressionKind::Bzip2, data);
    // Half the image holds about half the data: the blocks before the damage are there.
    EXPECT_GE(copied, 2 * MiB);
  }
}

TEST_F(DamagedSource, DamageOnlyTheChecksumSeesIsReportedAsSuch) {
  const Bytes data = MixedBytes(3 * MiB + 1234, 14);
  for (const CompressionKind kind : {CompressionKind::Gzip, CompressionKind::Bzip2, CompressionKind::Zlib}) {
    const Bytes image = MakeImage(data, kind, 9);
    ASSERT_FALSE(HasFatalFailure());
    // gzip: a byte of the CRC-32 in the trailer; bzip2: a byte of the stream CRC (the last byte
    // may be padding); zlib: the last byte of the Adler-32.
    const std::size_t at = kind == CompressionKind::Gzip    ? image.size() - 8
                           : kind == CompressionKind::Bzip2 ? image.size() - 2
                                                            : image.size() - 1;
    SCOPED_TRACE(KindName(kind) + ", byte " + std::to_string(at) + " of " + std::to_string(image.size()));
    Bytes damaged = image;
    damaged[at] = static_cast<char>(damaged[at] ^ 0xFF);
    // All data decodes and is written; the report must then say it was not confirmed.
    bool checksumFailed = false;
    EXPECT_EQ(CopyDamaged(damaged, kind, data, &checksumFailed), static_cast<std::int64_t>(data.size()));
    EXPECT_TRUE(checksumFailed);
  }
}

TEST(EmptySource, PlainImageWithNoDataCompletesWithNothingWritten) {
  TempDir dir;
  writeFile(dir / "empty.dsk", {});
  for (const CompressionKind kind : {CompressionKind::None, CompressionKind::Gzip}) {
    SCOPED_TRACE("target " + KindName(kind));
    const auto target = dir / ("out" + Extension(kind));
    writeFile(target, Bytes(5000, 'x'));  // an old file there is replaced
    ImageJob job(dir / "empty.dsk", target, {kind, 6});
    const JobOutcome outcome = job.Run();
    ASSERT_TRUE(outcome.Ended);
    EXPECT_EQ(outcome.End.Reason, JobEndReason::Completed);
    EXPECT_EQ(outcome.Position, 0);
    if (kind == CompressionKind::None) {
      EXPECT_EQ(std::filesystem::file_size(target), 0U);
    } else {
      // A compressed image of no data is still a complete one.
      VELBROOK_NEEDS_LINUX_TOOLS();
      ASSERT_TRUE(DecompressWithTool(kind, target, dir / "back"));
      EXPECT_EQ(std::filesystem::file_size(dir / "back"), 0U);
    }
  }
}

}  // namespace
}  // namespace velbrook::test
