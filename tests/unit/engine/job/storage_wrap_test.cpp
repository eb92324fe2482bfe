// Telling from the hashes kept while writing that a disk returns blocks where they were not
// written, and about how much it stores.
#include <gtest/gtest.h>

#include "engine/job/storage_wrap.h"

namespace velbrook {
namespace {
constexpr std::int64_t MiB = 1048576;

// Block i of a disk holds the content named contents[i]: a whole block each, the content's
// name standing for its hash.
std::vector<WrittenBlock> Blocks(const std::vector<std::uint64_t>& contents) {
  std::vector<WrittenBlock> blocks;
  for (std::size_t i = 0; i < contents.size(); ++i) blocks.push_back({static_cast<std::int64_t>(i) * MiB, MiB, contents[i]});
  return blocks;
}

// The blocks whose content read back otherwise than written.
std::vector<ReadBackBlock> Differing(const std::vector<std::uint64_t>& written, const std::vector<std::uint64_t>& read) {
  std::vector<ReadBackBlock> differing;
  for (std::size_t i = 0; i < read.size(); ++i) {
    if (read[i] != written[i]) differing.push_back({static_cast<std::int64_t>(i) * MiB, MiB, read[i]});
  }
  return differing;
}

TEST(StorageWrapTest, FindsTheClosestPairOfOffsetsThatReturnsABlockWrittenElsewhere) {
  const struct {
    const char* What;
    std::vector<std::uint64_t> Written;
    std::vector<std::uint64_t> Read;
    std::int64_t ReadAt;  // -1: not found
    std::int64_t WrittenAt;
  } cases[] = {
      // 6 MiB onto a card that stores 2, its first block written last: 1 to 4 read back as later
      // or earlier blocks, the closest pairs 2 MiB apart.
      {"a card storing 2 MiB", {10, 11, 12, 13, 14, 15}, {10, 15, 10, 15, 10, 15}, 2 * MiB, 0},
      // 64 MiB onto one that stores 16: the first pair 16 MiB apart, block 0 read at 16 MiB.
      {"a card storing 16 MiB",
       [] {
         std::vector<std::uint64_t> v;
         for (std::uint64_t i = 0; i < 64; ++i) v.push_back(100 + i);
         return v;
       }(),
       [] {
         std::vector<std::uint64_t> v;
         for (std::uint64_t i = 0; i < 64; ++i) v.push_back(i % 16 == 0 ? 100 : 100 + 48 + i % 16);
         return v;
       }(),
       16 * MiB, 0},
      // Content written at several offsets (blocks of zeros) would match anywhere.
      {"only content written more than once", {0, 0, 7, 0}, {0, 0, 0, 0}, -1, -1},
      {"content written nowhere", {1, 2, 3}, {1, 9, 3}, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const StorageWrap wrap = FindStorageWrap(Blocks(c.Written), Differing(c.Written, c.Read));
    EXPECT_EQ(wrap.ReadAt, c.ReadAt);
    EXPECT_EQ(wrap.WrittenAt, c.WrittenAt);
    if (wrap.Found()) {
      EXPECT_EQ(wrap.StoredBytes(), c.ReadAt - c.WrittenAt);
    }
  }
}

// A block that came back shorter holds another content, however its first bytes hash.
TEST(StorageWrapTest, ABlockOfAnotherLengthIsNoMatch) {
  const std::vector<WrittenBlock> written{{0, MiB, 5}, {MiB, MiB / 2, 6}};
  EXPECT_FALSE(FindStorageWrap(written, {{MiB, MiB / 2, 5}}).Found());
}

}  // namespace
}  // namespace velbrook
