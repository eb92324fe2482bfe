#pragma once
// A disk that stores less than it claims (a counterfeit card) keeps each offset at the offset
// modulo what it really stores: a block written beyond that overwrites one written before, and
// reading back finds blocks where they were not written. The hashes kept while writing tell
// which block came back where, and so about how much the disk stores.

#include <cstdint>
#include <vector>

#include "engine/job/written_blocks.h"

namespace velbrook {

// A block that read back otherwise than written: where, and the hash of what came back.
struct ReadBackBlock {
  std::int64_t Offset = 0;
  std::int64_t Count = 0;
  std::uint64_t Hash = 0;
};

struct StorageWrap {
  std::int64_t ReadAt = -1;     // the disk returns at this offset...
  std::int64_t WrittenAt = -1;  // ...the block written at this one

  [[nodiscard]] bool Found() const { return ReadAt >= 0; }
  // About what the disk stores: the distance between the two offsets (the offsets wrap at it,
  // or at a part of it).
  [[nodiscard]] std::int64_t StoredBytes() const { return ReadAt > WrittenAt ? ReadAt - WrittenAt : WrittenAt - ReadAt; }
};

// Among `readBack`, the blocks that came back holding a block of `written` from elsewhere, the
// pair whose offsets lie closest together (the first such on the disk, of several). Only a
// content written at one offset alone counts: blocks of zeros, and any other block written more
// than once, would match anywhere. Not found when no block came back from elsewhere.
[[nodiscard]] StorageWrap FindStorageWrap(const std::vector<WrittenBlock>& written,
                                          const std::vector<ReadBackBlock>& readBack);

}  // namespace velbrook
