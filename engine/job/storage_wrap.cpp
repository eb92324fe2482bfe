#include "engine/job/storage_wrap.h"

#include <unordered_map>

namespace velbrook {
namespace {

// A block's content as the hashes tell it: its hash and its length.
struct Content {
  std::uint64_t Hash = 0;
  std::int64_t Count = 0;
  bool operator==(const Content& other) const { return Hash == other.Hash && Count == other.Count; }
};

struct ContentHash {
  std::size_t operator()(const Content& content) const {
    return static_cast<std::size_t>(content.Hash ^ static_cast<std::uint64_t>(content.Count));
  }
};

constexpr std::int64_t WrittenMoreThanOnce = -1;

}  // namespace

StorageWrap FindStorageWrap(const std::vector<WrittenBlock>& written, const std::vector<ReadBackBlock>& readBack) {
  StorageWrap found;
  if (readBack.empty()) return found;
  std::unordered_map<Content, std::int64_t, ContentHash> writtenAt;
  writtenAt.reserve(written.size());
  for (const WrittenBlock& block : written) {
    const auto [place, added] = writtenAt.emplace(Content{block.Hash, block.Count}, block.Offset);
    if (!added) place->second = WrittenMoreThanOnce;
  }
  for (const ReadBackBlock& block : readBack) {
    const auto place = writtenAt.find(Content{block.Hash, block.Count});
    if (place == writtenAt.end() || place->second == WrittenMoreThanOnce || place->second == block.Offset) continue;
    const StorageWrap candidate{block.Offset, place->second};
    // The blocks come in the order of their offsets: of equally close pairs, the first stays.
    if (!found.Found() || candidate.StoredBytes() < found.StoredBytes()) found = candidate;
  }
  return found;
}

}  // namespace velbrook
