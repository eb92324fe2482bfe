#pragma once
// The zstd form of an image: one frame with a content checksum, compressed by as many worker
// threads as the machine has cores online (Boost's zstd filter cannot be given threads, and
// a disk image is large enough for them to pay off).

#include <zstd.h>

#include <cstddef>
#include <vector>

#include "compressor_filter.h"

namespace velbrook {

// zstd's level for one of ours, 1 to 9 (clamped into that range): 1, 2, 3, 5, 7, 9, 12, 15,
// 19. The steps spread over the range where a higher level still buys a smaller file; 19 is
// the last level whose memory per thread stays modest for a whole disk.
[[nodiscard]] int ZstdLevelFor(int level);

class ZstdEncoder {
 public:
  // Throws std::runtime_error when zstd cannot set up its context (out of memory).
  // `threads` workers, 0: one per processor online.
  ZstdEncoder(int level, std::size_t bufferSize, unsigned threads);
  ~ZstdEncoder();
  ZstdEncoder(const ZstdEncoder&) = delete;
  ZstdEncoder& operator=(const ZstdEncoder&) = delete;

  // Throws std::ios_base::failure (errno set) when zstd fails, or what `out` throws. After
  // the end of a frame the next call starts a new one.
  void Compress(const char* bytes, std::size_t count, bool end, const OutputFunction& out);
  // Drops the frame under way; the next call starts a new one.
  void Abandon();

 private:
  ZSTD_CCtx* Context = nullptr;
  std::vector<char> Output;
};

using ZstdCompressor = CompressorFilter<ZstdEncoder>;

}  // namespace velbrook
