/*
 * Keeps a list of written blocks, each with its offset, length and XXH3 hash, sorted by offset
 * whatever order they are recorded in.
 */
#include "written_blocks.h"

#include <xxhash.h>

#include <algorithm>

namespace velbrook {

std::uint64_t HashOfBytes(const void* data, std::size_t length) { return XXH3_64bits(data, length); }

void WrittenBlocks::Record(std::int64_t offset, const void* data, std::int64_t count) {
  const WrittenBlock block{offset, count, HashOfBytes(data, static_cast<std::size_t>(count))};
  // Writes in rising order are simply appended; others need the search below.
  if (Blocks.empty() || Blocks.back().Offset < offset) {
    Blocks.push_back(block);
    return;
  }
  const auto place = std::lower_bound(Blocks.begin(), Blocks.end(), offset,
                                      [](const WrittenBlock& b, std::int64_t o) { return b.Offset < o; });
  // A repeated offset goes before its equals and replaces nothing, so Bytes counts both blocks.
  Blocks.insert(place, block);
}

std::int64_t WrittenBlocks::Bytes() const {
  std::int64_t bytes = 0;
  for (const WrittenBlock& block : Blocks) bytes += block.Count;
  return bytes;
}

}  // namespace velbrook
