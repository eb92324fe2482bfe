#pragma once
// What the copy wrote, block by block, as a hash of each block: enough to read the target back
// and find every block that does not hold what was written, without reading the source again.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velbrook {

struct WrittenBlock {
  std::int64_t Offset = 0;  // where the block starts on the target, in bytes
  std::int64_t Count = 0;   // how many bytes were written there
  std::uint64_t Hash = 0;   // HashOfBytes of those bytes
};

// A fast 64-bit hash (XXH3): a difference in any byte changes it, except by a chance of about
// one in 2^64.
[[nodiscard]] std::uint64_t HashOfBytes(const void* data, std::size_t length);

// The blocks written, in order of their offsets once the copy is over.
class WrittenBlocks {
 public:
  // Records `count` bytes at `offset` that reached the target. A block written out of order
  // (a disk's first block, written last) is put in its place.
  void Record(std::int64_t offset, const void* data, std::int64_t count);
  // The same for a block whose hash was taken already (HashOfBytes of its `count` bytes).
  void Record(std::int64_t offset, std::int64_t count, std::uint64_t hash);
  void Clear() { Blocks.clear(); }
  [[nodiscard]] const std::vector<WrittenBlock>& All() const { return Blocks; }
  // The bytes the recorded blocks hold together.
  [[nodiscard]] std::int64_t Bytes() const;

 private:
  std::vector<WrittenBlock> Blocks;
};

}  // namespace velbrook
