// bzip2 compressed on several threads: whatever the input, the level or the number of threads,
// the result is one bzip2 stream that the standard tool tests and reads back to the input,
// about as small as one thread makes it.
#include <gtest/gtest.h>

#include <bzlib.h>

#include "unit/engine/job/image_fixture.h"
#include "engine/formats/parallel_bzip2.h"

namespace velbrook::test {
namespace {

Bytes Compress(int level, unsigned threads, const Bytes& input) {
  ParallelBzip2Encoder encoder(level, 65536, threads);
  return CompressWhole(encoder, input);
}

// Whether `image` is exactly one bzip2 stream with nothing after it.
bool ExactlyOneStream(const Bytes& image) {
  bz_stream stream{};
  if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return false;
  Bytes sink(1 << 20);
  stream.next_in = const_cast<char*>(asChars(image));
  stream.avail_in = static_cast<unsigned>(image.size());
  int result = BZ_OK;
  while (result == BZ_OK) {
    stream.next_out = asChars(sink);
    stream.avail_out = static_cast<unsigned>(sink.size());
    result = BZ2_bzDecompress(&stream);
  }
  const bool one = result == BZ_STREAM_END && stream.avail_in == 0;
  BZ2_bzDecompressEnd(&stream);
  return one;
}

std::size_t SingleStreamSize(const Bytes& input, int level) {
  unsigned size = static_cast<unsigned>(input.size() + input.size() / 100 + 1024);
  Bytes output(size);
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(asChars(output), &size, const_cast<char*>(asChars(input)),
                                     static_cast<unsigned>(input.size()), level, 0, 30),
            BZ_OK);
  return size;
}

TEST(ParallelBzip2, EveryInputLevelAndThreadCountGivesOneStreamThatBzip2Accepts) {
  VELBROOK_NEEDS_LINUX_TOOLS();
  TempDir dir;
  const struct {
    const char* What;
    Bytes Input;
  } inputs[] = {
      {"empty", {}},
      {"short", MixedBytes(1000, 2)},
      {"several blocks at level 1", MixedBytes(350000, 3)},
      // Runs of equal bytes shrink in the library's first step: one block holds far more.
      {"zeros", Bytes(3 * MiB, 0)},
      {"runs of four", [] {
         Bytes b(400000);
         for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(i / 4 % 251);
         return b;
       }()},
  };
  for (const auto& input : inputs) {
    for (const int level : {1, 9}) {
      for (const unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(std::string(input.What) + ", level " + std::to_string(level) + ", " + std::to_string(threads) +
                     " threads");
        const Bytes image = Compress(level, threads, input.Input);
        EXPECT_TRUE(ExactlyOneStream(image));
        writeFile(dir / "image.bz2", image);
        EXPECT_TRUE(RunCommand("bzip2 -tq " + Quoted(dir / "image.bz2")));
        ASSERT_TRUE(DecompressWithTool(CompressionKind::Bzip2, dir / "image.bz2", dir / "unpacked"));
        EXPECT_TRUE(SameBytes(input.Input, readFile(dir / "unpacked")));
      }
    }
  }
}

TEST(ParallelBzip2, TheSizeStaysWithinOnePercentOfOneThread) {
  const Bytes input = MixedBytes(4 * MiB + 7, 12);
  for (const int level : {1, 6, 9}) {
    SCOPED_TRACE(level);
    const Bytes image = Compress(level, 2, input);
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 4), (Bytes{'B', 'Z', 'h', static_cast<std::uint8_t>('0' + level)}));
    EXPECT_LE(static_cast<double>(image.size()), static_cast<double>(SingleStreamSize(input, level)) * 1.01);
  }
}

}  // namespace
}  // namespace velbrook::test
