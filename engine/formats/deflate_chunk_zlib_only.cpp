// Where the build has no ISA-L (Windows): zlib deflates every level.
#include "engine/formats/deflate_chunk.h"

namespace velbrook {

std::unique_ptr<ChunkDeflater> MakeChunkDeflater(int level) { return MakeZlibChunkDeflater(level); }

}  // namespace velbrook
