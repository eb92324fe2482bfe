// bzip2 read on several threads: for files the standard tools make, and for files with false
// block boundaries, damage or a cut anywhere, the reader gives exactly what the library's own
// decoder gives on one thread: the same bytes, the same words for the damage, the same
// confirmed length.
#include <gtest/gtest.h>

#include <boost/iostreams/device/array.hpp>
#include <boost/iostreams/filtering_stream.hpp>

#include <cstdint>
#include <deque>
#include <string>

#include "engine/formats/bzip2_magic_scanner.h"
#include "engine/formats/bzip2_stream_bits.h"
#include "engine/formats/decoding_filter.h"
#include "unit/engine/job/image_fixture.h"
#include "engine/formats/parallel_bzip2.h"
#include "engine/formats/source_reading.h"

namespace velbrook::test {
namespace {

namespace io = boost::iostreams;

struct Decoded {
  Bytes Output;
  std::wstring Damage;
  bool ChecksumFailed = false;
  std::int64_t VerifiedBytes = 0;
  std::int64_t TrailingBytes = -1;
};

// Reads `image` through the source chain's decompressor, as a job reads a .dsk.bz2.
Decoded Decode(const Bytes& image, unsigned threads) {
  SourceReading reading;
  Decoded decoded;
  {
    io::filtering_istream chain;
    chain.push(DecodingFilter(CompressionKind::Bzip2, reading, threads), 65536);
    chain.push(io::array_source(asChars(image), image.size()), 65536);
    Bytes block(MiB);
    for (;;) {
      chain.read(asChars(block), static_cast<std::streamsize>(block.size()));
      if (chain.gcount() <= 0) break;
      decoded.Output.insert(decoded.Output.end(), block.begin(), block.begin() + chain.gcount());
    }
  }
  decoded.Damage = reading.DamageText;
  decoded.ChecksumFailed = reading.ChecksumFailed;
  decoded.VerifiedBytes = reading.VerifiedBytes;
  decoded.TrailingBytes = reading.TrailingBytes;
  return decoded;
}

// The several-thread reader against the library alone on one thread.
::testing::AssertionResult ReadsAsOneThreadDoes(const Bytes& image) {
  const Decoded alone = Decode(image, 1);
  const Decoded parallel = Decode(image, 3);
  if (::testing::AssertionResult same = SameBytes(alone.Output, parallel.Output); !same) return same;
  if (alone.Damage != parallel.Damage) {
    return ::testing::AssertionFailure() << "damage \"" << std::string(parallel.Damage.begin(), parallel.Damage.end())
                                         << "\" where one thread says \""
                                         << std::string(alone.Damage.begin(), alone.Damage.end()) << "\"";
  }
  if (alone.ChecksumFailed != parallel.ChecksumFailed || alone.VerifiedBytes != parallel.VerifiedBytes ||
      alone.TrailingBytes != parallel.TrailingBytes) {
    return ::testing::AssertionFailure() << "checksum flag, confirmed bytes or trailing bytes differ: "
                                         << parallel.ChecksumFailed << " " << parallel.VerifiedBytes << " "
                                         << parallel.TrailingBytes << " against " << alone.ChecksumFailed << " "
                                         << alone.VerifiedBytes << " " << alone.TrailingBytes;
  }
  return ::testing::AssertionSuccess();
}

Bytes CompressWithTool(const TempDir& dir, const Bytes& input, const std::string& tool) {
  writeFile(dir / "input", input);
  EXPECT_TRUE(RunCommand(tool + " < " + Quoted(dir / "input") + " > " + Quoted(dir / "output.bz2")));
  return readFile(dir / "output.bz2");
}

Bytes CompressOwn(const Bytes& input, int level) {
  ParallelBzip2Encoder encoder(level, 65536, 2);
  return CompressWhole(encoder, input);
}

// Random bytes, no four alike in a row (so that the library's first step adds no run lengths),
// drawn from the byte values whose bits in a block's symbol map spell `magic`: every block
// made of them carries that 48-bit pattern in its header, a false boundary for a reader that
// looks for it.
Bytes BytesSpellingInTheSymbolMap(std::uint64_t magic, std::size_t size) {
  // The map: one bit per group of 16 byte values, then 16 bits for each group in use, the
  // first bit for the group's first value. All groups are used; groups 1 to 3 spell the magic.
  std::vector<unsigned char> values;
  for (unsigned group = 0; group < 16; ++group) {
    const unsigned word = group >= 1 && group <= 3 ? static_cast<unsigned>(magic >> (16 * (3 - group)) & 0xffff) : 0xffff;
    for (unsigned j = 0; j < 16; ++j) {
      if (word >> (15 - j) & 1) values.push_back(static_cast<unsigned char>(16 * group + j));
    }
  }
  Bytes bytes(size);
  std::uint64_t state = 88172645463325252ull;
  unsigned char last = 0;
  for (std::size_t i = 0; i < size; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    std::size_t pick = state % values.size();
    if (i > 0 && values[pick] == last) pick = (pick + 1) % values.size();  // values differ from each other
    const unsigned char next = values[pick];
    bytes[i] = static_cast<char>(next);
    last = next;
  }
  return bytes;
}

// How many places hold the 48 bits of a block or end magic.
std::size_t MagicsIn(const Bytes& image) {
  Bzip2MagicScanner scanner;
  std::deque<Bzip2Candidate> found;
  scanner.Scan(reinterpret_cast<const unsigned char*>(image.data()), 0, image.size(), found);
  return found.size();
}

TEST(ParallelBzip2Reading, FilesOfTheStandardToolsAndOurOwnReadBackExactly) {
  VELBROOK_NEEDS_LINUX_TOOLS();
  TempDir dir;
  const Bytes mixed = MixedBytes(3 * MiB + 17, 21);
  const Bytes text = TextBytes(2 * MiB, 4);
  // Free space: every block of zeros stands for 45 MB, more than a block kept in memory.
  const Bytes zeros(100 * MiB, 0);
  const struct {
    const char* What;
    Bytes Image;
    const Bytes* Original;
  } cases[] = {
      {"bzip2 -1, many blocks", CompressWithTool(dir, mixed, "bzip2 -1"), &mixed},
      {"bzip2 -9", CompressWithTool(dir, text, "bzip2 -9"), &text},
      {"lbzip2 -9 on two threads", CompressWithTool(dir, mixed, "lbzip2 -n2 -9"), &mixed},
      {"our own, level 5", CompressOwn(mixed, 5), &mixed},
      {"zeros beyond what a block keeps", CompressWithTool(dir, zeros, "bzip2 -9"), &zeros},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const Decoded decoded = Decode(c.Image, 3);
    EXPECT_TRUE(SameBytes(*c.Original, decoded.Output));
    EXPECT_TRUE(decoded.Damage.empty());
    EXPECT_EQ(decoded.VerifiedBytes, static_cast<std::int64_t>(c.Original->size()));
  }

  // Edges: an empty stream, one short block, two streams one after the other, bytes after
  // the end, and one thread of the pool.
  const Bytes empty = CompressWithTool(dir, {}, "bzip2");
  const Bytes shortOne = CompressWithTool(dir, MixedBytes(100, 3), "bzip2");
  Bytes twoStreams = CompressWithTool(dir, text, "bzip2 -2");
  const Bytes second = CompressWithTool(dir, mixed, "lbzip2 -n2 -1");
  twoStreams.insert(twoStreams.end(), second.begin(), second.end());
  Bytes trailing = shortOne;
  trailing.insert(trailing.end(), 1000, '\0');
  for (const Bytes* image : std::initializer_list<const Bytes*>{&empty, &shortOne, &twoStreams, &trailing}) {
    SCOPED_TRACE(image->size());
    EXPECT_TRUE(ReadsAsOneThreadDoes(*image));
  }
  Bytes joined = text;
  joined.insert(joined.end(), mixed.begin(), mixed.end());
  EXPECT_TRUE(SameBytes(joined, Decode(twoStreams, 2).Output));
}

TEST(ParallelBzip2Reading, FalseBoundariesInEveryBlockChangeNothing) {
  VELBROOK_NEEDS_LINUX_TOOLS();
  TempDir dir;
  for (const std::uint64_t magic : {Bzip2BlockMagic, Bzip2EndMagic}) {
    SCOPED_TRACE(magic == Bzip2BlockMagic ? "block magic in every block" : "end magic in every block");
    const Bytes input = BytesSpellingInTheSymbolMap(magic, 700000);
    const Bytes image = CompressWithTool(dir, input, "bzip2 -1");
    // Seven blocks, each with its own magic and the false one; the end marker.
    ASSERT_GE(MagicsIn(image), 2u * 7 + 1) << "the input must spell the magic in every block";
    const Decoded decoded = Decode(image, 3);
    EXPECT_TRUE(SameBytes(input, decoded.Output));
    EXPECT_TRUE(decoded.Damage.empty());
  }
}

enum class Change { Flip, Cut };

TEST(ParallelBzip2Reading, DamageAndCutsEndAsOnOneThread) {
  VELBROOK_NEEDS_LINUX_TOOLS();
  TempDir dir;
  const Bytes input = MixedBytes(1200000, 8);
  const Bytes image = CompressWithTool(dir, input, "bzip2 -1");
  const Bytes spelled = CompressWithTool(dir, BytesSpellingInTheSymbolMap(Bzip2BlockMagic, 500000), "bzip2 -1");
  const auto size = static_cast<std::ptrdiff_t>(image.size());
  const struct {
    const char* What;
    std::ptrdiff_t At;  // from the start when >= 0, from the end when < 0
    Change How;
    const Bytes* Image = nullptr;
  } cases[] = {
      {"a byte of the header", 2, Change::Flip},
      {"the level digit", 3, Change::Flip},
      {"the first block's magic", 5, Change::Flip},
      {"the first block's CRC", 11, Change::Flip},
      {"inside the first block", 2000, Change::Flip},
      {"in the middle", size / 2, Change::Flip},
      {"inside the last block", -40, Change::Flip},
      {"the stream CRC", -2, Change::Flip},
      {"inside the header", 3, Change::Cut},
      {"right after the header", 4, Change::Cut},
      {"inside the first block", 3000, Change::Cut},
      {"in the middle", size / 2, Change::Cut},
      {"inside the end marker", -6, Change::Cut},
      {"one byte short", -1, Change::Cut},
      {"a block with a false boundary, in the middle", 150000, Change::Flip, &spelled},
      {"a block with a false boundary, cut", 150000, Change::Cut, &spelled},
  };
  for (const auto& c : cases) {
    const Bytes& original = c.Image != nullptr ? *c.Image : image;
    const std::ptrdiff_t at = c.At >= 0 ? c.At : static_cast<std::ptrdiff_t>(original.size()) + c.At;
    SCOPED_TRACE(std::string(c.How == Change::Flip ? "changed: " : "cut: ") + c.What + " at " +
                 std::to_string(at));
    Bytes damaged = original;
    if (c.How == Change::Flip) {
      damaged[static_cast<std::size_t>(at)] = static_cast<char>(damaged[static_cast<std::size_t>(at)] ^ 0x10);
    } else {
      damaged.resize(static_cast<std::size_t>(at));
    }
    EXPECT_TRUE(ReadsAsOneThreadDoes(damaged));
    EXPECT_FALSE(Decode(damaged, 3).Damage.empty());
  }
}

}  // namespace
}  // namespace velbrook::test
