// gzip and zlib compressed on several threads: whatever the input's length against the chunk
// size, the level or the number of threads, the result is one gzip member or one zlib stream
// that the standard tools read back to the input, about as small as one thread makes it.
#include <gtest/gtest.h>

#include <zlib.h>

#include "unit/engine/job/image_fixture.h"
#include "engine/formats/parallel_deflate.h"

namespace velbrook::test {
namespace {

constexpr std::size_t Chunk = ParallelDeflateEncoder::ChunkSize;

// The whole output of one stream, fed in the chain's pieces of 64 KiB.
Bytes Compress(DeflateWrapper wrapper, int level, unsigned threads, const Bytes& input) {
  ParallelDeflateEncoder encoder(wrapper, level, threads);
  return CompressWhole(encoder, input);
}

// Whether `image` is exactly one gzip member (or zlib stream) with nothing after it.
bool ExactlyOneStream(DeflateWrapper wrapper, const Bytes& image) {
  z_stream stream{};
  if (inflateInit2(&stream, wrapper == DeflateWrapper::Gzip ? 31 : 15) != Z_OK) return false;
  Bytes sink(1 << 20);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(asChars(image)));
  stream.avail_in = static_cast<uInt>(image.size());
  int result = Z_OK;
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(sink.data());
    stream.avail_out = static_cast<uInt>(sink.size());
    result = inflate(&stream, Z_NO_FLUSH);
  }
  const bool one = result == Z_STREAM_END && stream.avail_in == 0;
  inflateEnd(&stream);
  return one;
}

// One thread of zlib over the whole input at the same level: the size to stay within 1% of.
std::size_t SingleStreamSize(const Bytes& input, int level) {
  uLongf size = compressBound(static_cast<uLong>(input.size()));
  Bytes output(size);
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(output.data()), &size, reinterpret_cast<const Bytef*>(input.data()),
                      static_cast<uLong>(input.size()), level),
            Z_OK);
  return size;
}

TEST(ParallelDeflate, EveryLengthLevelAndThreadCountGivesOneStreamOfTheInput) {
  VELBROOK_NEEDS_LINUX_TOOLS();
  TempDir dir;
  const struct {
    const char* What;
    std::size_t Size;
  } lengths[] = {
      {"empty", 0}, {"shorter than a chunk", 1000}, {"exactly one chunk", Chunk}, {"one byte over", Chunk + 1},
      {"several chunks", 9 * Chunk + 77},
  };
  for (const DeflateWrapper wrapper : {DeflateWrapper::Gzip, DeflateWrapper::Zlib}) {
    const CompressionKind kind = wrapper == DeflateWrapper::Gzip ? CompressionKind::Gzip : CompressionKind::Zlib;
    for (const auto& length : lengths) {
      const Bytes input = MixedBytes(length.Size, length.Size + 3);
      // 1 to 3 are deflated by ISA-L where the build has it, the others by zlib.
      for (const int level : {1, 2, 3, 6, 9}) {
        for (const unsigned threads : {1u, 3u}) {
          SCOPED_TRACE(KindName(kind) + ", " + length.What + ", level " + std::to_string(level) + ", " +
                       std::to_string(threads) + " threads");
          const Bytes image = Compress(wrapper, level, threads, input);
          EXPECT_TRUE(ExactlyOneStream(wrapper, image));
          writeFile(dir / "image", image);
          ASSERT_TRUE(DecompressWithTool(kind, dir / "image", dir / "unpacked"));
          EXPECT_TRUE(SameBytes(input, readFile(dir / "unpacked")));
        }
      }
    }
  }
}

TEST(ParallelDeflate, TheHeaderIsTodaysAndTheSizeWithinOnePercentOfOneThread) {
  const Bytes input = MixedBytes(4 * MiB + 5, 11);
  for (const int level : {1, 6, 9}) {
    SCOPED_TRACE(level);
    const Bytes gzip = Compress(DeflateWrapper::Gzip, level, 2, input);
    const Bytes expectedGzipHeader{0x1f, 0x8b, 8, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(level == 9 ? 2 : level == 1 ? 4 : 0), 0xff};
    EXPECT_EQ(Bytes(gzip.begin(), gzip.begin() + 10), expectedGzipHeader);

    const Bytes zlib = Compress(DeflateWrapper::Zlib, level, 2, input);
    const std::size_t single = SingleStreamSize(input, level);
    Bytes empty(64);
    uLongf emptySize = empty.size();
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(empty.data()), &emptySize, nullptr, 0, level), Z_OK);
    EXPECT_EQ(Bytes(zlib.begin(), zlib.begin() + 2), Bytes(empty.begin(), empty.begin() + 2)) << "zlib's own header";
    EXPECT_LE(static_cast<double>(zlib.size()), static_cast<double>(single) * 1.01);
  }
}

// A stream broken off (its output failed) leaves the encoder ready for a whole new one.
TEST(ParallelDeflate, AStreamAbandonedHalfwayLeavesTheNextOneWhole) {
  VELBROOK_NEEDS_LINUX_TOOLS();
  TempDir dir;
  const Bytes input = MixedBytes(3 * Chunk + 9, 5);
  ParallelDeflateEncoder encoder(DeflateWrapper::Gzip, 6, 2);
  const OutputFunction discard = [](const char*, std::size_t) {};
  encoder.Compress(asChars(input), input.size(), false, discard);
  encoder.Abandon();
  Bytes output;
  const OutputFunction keep = [&output](const char* bytes, std::size_t count) { output.insert(output.end(), bytes, bytes + count); };
  encoder.Compress(asChars(input), input.size(), true, keep);
  writeFile(dir / "image.gz", output);
  ASSERT_TRUE(DecompressWithTool(CompressionKind::Gzip, dir / "image.gz", dir / "unpacked"));
  EXPECT_TRUE(SameBytes(input, readFile(dir / "unpacked")));
}

}  // namespace
}  // namespace velbrook::test
