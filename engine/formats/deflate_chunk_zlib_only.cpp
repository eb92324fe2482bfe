// Where the build has no ISA-L (Windows): zlib deflates every level and gives the checks.
#include <zlib.h>

#include "engine/formats/deflate_chunk.h"

namespace velbrook {

std::unique_ptr<ChunkDeflater> MakeChunkDeflater(int level) { return MakeZlibChunkDeflater(level); }

std::uint32_t Crc32Of(std::uint32_t check, const unsigned char* bytes, std::size_t size) {
  return static_cast<std::uint32_t>(crc32_z(check, bytes, size));
}

std::uint32_t Adler32Of(std::uint32_t check, const unsigned char* bytes, std::size_t size) {
  return static_cast<std::uint32_t>(adler32_z(check, bytes, size));
}

}  // namespace velbrook
