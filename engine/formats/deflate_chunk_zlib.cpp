// A chunk deflated by zlib: every level, on every build.
#include <zlib.h>

#include <stdexcept>

#include "engine/formats/deflate_chunk.h"

namespace velbrook {
namespace {

// Keeps one z_stream for all its chunks, so zlib's memory is allocated once and each Deflate only
// resets it.
class ZlibChunkDeflater final : public ChunkDeflater {
 public:
  explicit ZlibChunkDeflater(int level) {
    // Negative window bits select raw deflate with a 32 KiB window (2^15), without a header or
    // checksum, so that the chunks can be joined into one stream.
    if (deflateInit2(&Stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::runtime_error("not enough memory for the deflate compressor");
    }
  }
  ~ZlibChunkDeflater() override { deflateEnd(&Stream); }
  // A copy would share zlib's internal state, and both destructors would end it.
  ZlibChunkDeflater(const ZlibChunkDeflater&) = delete;
  ZlibChunkDeflater& operator=(const ZlibChunkDeflater&) = delete;

  std::optional<std::size_t> Deflate(const ChunkBytes& dictionary, const ChunkBytes& input, bool last,
                                     ChunkBytes& output) override {
    // The reset drops the previous chunk's history but keeps the level; the dictionary has to be
    // set after it and before any input.
    if (deflateReset(&Stream) != Z_OK) return std::nullopt;
    if (!dictionary.empty() &&
        deflateSetDictionary(&Stream, dictionary.data(), static_cast<uInt>(dictionary.size())) != Z_OK) {
      return std::nullopt;
    }
    // A sync flush adds at most an empty stored block and the bits before it.
    const std::size_t bound = deflateBound(&Stream, static_cast<uLong>(input.size())) + 16;
    // The buffer grows but never shrinks, so its size says nothing about the result; only the
    // returned count does.
    if (output.size() < bound) output.resize(bound);
    Stream.next_in = const_cast<unsigned char*>(input.data());
    Stream.avail_in = static_cast<uInt>(input.size());
    Stream.next_out = output.data();
    Stream.avail_out = static_cast<uInt>(output.size());
    const int result = deflate(&Stream, last ? Z_FINISH : Z_SYNC_FLUSH);
    // A sync flush that fills the output exactly may have more waiting, so space must be left
    // over.
    const bool whole = last ? result == Z_STREAM_END : (result == Z_OK && Stream.avail_in == 0 && Stream.avail_out > 0);
    if (!whole) return std::nullopt;
    return output.size() - Stream.avail_out;
  }

 private:
  z_stream Stream{};
};

}  // namespace

std::uint32_t ChunkDeflater::Crc32(const unsigned char* bytes, std::size_t size) const {
  return static_cast<std::uint32_t>(crc32_z(0, bytes, size));
}

std::unique_ptr<ChunkDeflater> MakeZlibChunkDeflater(int level) { return std::make_unique<ZlibChunkDeflater>(level); }

}  // namespace velbrook
