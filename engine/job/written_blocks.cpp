#include "engine/job/written_blocks.h"

#include <xxhash.h>
#if defined(__x86_64__) || defined(__i386__)
// The library picks the widest vector unit of the processor at run time (AVX2, AVX-512): four
// times the speed of its portable entry point here, with the same values.
#include <xxh_x86dispatch.h>
#define VELBROOK_XXH3 XXH3_64bits_dispatch
#else
#define VELBROOK_XXH3 XXH3_64bits
#endif

#include <algorithm>

namespace velbrook {

std::uint64_t HashOfBytes(const void* data, std::size_t length) { return VELBROOK_XXH3(data, length); }

void WrittenBlocks::Record(std::int64_t offset, const void* data, std::int64_t count) {
  Record(offset, count, HashOfBytes(data, static_cast<std::size_t>(count)));
}

void WrittenBlocks::Record(std::int64_t offset, std::int64_t count, std::uint64_t hash) {
  const WrittenBlock block{offset, count, hash};
  if (Blocks.empty() || Blocks.back().Offset < offset) {
    Blocks.push_back(block);
    return;
  }
  const auto place = std::lower_bound(Blocks.begin(), Blocks.end(), offset,
                                      [](const WrittenBlock& b, std::int64_t o) { return b.Offset < o; });
  Blocks.insert(place, block);
}

std::int64_t WrittenBlocks::Bytes() const {
  std::int64_t bytes = 0;
  for (const WrittenBlock& block : Blocks) bytes += block.Count;
  return bytes;
}

}  // namespace velbrook
