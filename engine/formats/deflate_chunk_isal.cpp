// A chunk deflated by ISA-L at levels 1 to 3, several times as fast as zlib's level 1, with the
// CRC-32 of its own CRC code; the other levels stay with zlib.
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <stdexcept>

#include "engine/formats/deflate_chunk.h"

namespace velbrook {
namespace {

class IsalChunkDeflater final : public ChunkDeflater {
 public:
  explicit IsalChunkDeflater(int level)
      : Level(level), LevelBuffer(level == 1 ? ISAL_DEF_LVL1_DEFAULT : level == 2 ? ISAL_DEF_LVL2_DEFAULT : ISAL_DEF_LVL3_DEFAULT),
        Stream(std::make_unique<isal_zstream>()) {}

  std::optional<std::size_t> Deflate(const ChunkBytes& dictionary, const ChunkBytes& input, bool last,
                                     ChunkBytes& output) override {
    isal_deflate_init(Stream.get());
    Stream->level = static_cast<std::uint32_t>(Level);
    Stream->level_buf = LevelBuffer.data();
    Stream->level_buf_size = static_cast<std::uint32_t>(LevelBuffer.size());
    Stream->gzip_flag = IGZIP_DEFLATE;
    if (!dictionary.empty() &&
        isal_deflate_set_dict(Stream.get(), const_cast<unsigned char*>(dictionary.data()),
                              static_cast<std::uint32_t>(dictionary.size())) != COMP_OK) {
      return std::nullopt;
    }
    // Data that does not compress is stored: 5 bytes a block of at most 64 KiB, and a few for
    // the flush or the end.
    const std::size_t bound = input.size() + input.size() / 8 + 1024;
    if (output.size() < bound) output.resize(bound);
    Stream->next_in = const_cast<unsigned char*>(input.data());
    Stream->avail_in = static_cast<std::uint32_t>(input.size());
    Stream->next_out = output.data();
    Stream->avail_out = static_cast<std::uint32_t>(output.size());
    Stream->end_of_stream = last ? 1 : 0;
    Stream->flush = last ? NO_FLUSH : SYNC_FLUSH;
    if (isal_deflate(Stream.get()) != COMP_OK || Stream->avail_in != 0) return std::nullopt;
    // All of it out: the stream ended, or the sync flush is complete and nothing waits.
    const isal_zstate_state state = Stream->internal_state.state;
    const bool whole = last ? state == ZSTATE_END : (state == ZSTATE_NEW_HDR || state == ZSTATE_HDR);
    if (!whole || Stream->avail_out == 0) return std::nullopt;
    return output.size() - Stream->avail_out;
  }

  std::uint32_t Crc32(const unsigned char* bytes, std::size_t size) const override { return crc32_gzip_refl(0, bytes, size); }

 private:
  int Level;
  ChunkBytes LevelBuffer;
  // Some 100 KiB: off the stack.
  std::unique_ptr<isal_zstream> Stream;
};

}  // namespace

std::unique_ptr<ChunkDeflater> MakeChunkDeflater(int level) {
  if (level <= 3) return std::make_unique<IsalChunkDeflater>(level);
  return MakeZlibChunkDeflater(level);
}

}  // namespace velbrook
