#pragma once
// The zstd form of an image: one frame with a content checksum, compressed by as many worker
// threads as the machine has cores online (Boost's zstd filter cannot be given threads, and
// a disk image is large enough for them to pay off).

#include <zstd.h>

#include <cstddef>
#include <vector>

#include "engine/formats/compressor_filter.h"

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

  // Throws std::ios_base::failure (errno set) when zstd fails, or what `out` throws, and with
  // errno ECANCELED when `stop` ends a wait for the workers. After the end of a frame the next
  // call starts a new one.
  void Compress(const char* bytes, std::size_t count, bool end, const OutputFunction& out, const StopCheck& stop = {});
  // Ends the frame, asking `stop` between the waits for the workers; false when it said stop:
  // the frame is then abandoned, without its end.
  [[nodiscard]] bool Finish(const OutputFunction& out, const StopCheck& stop);
  // Writes nothing more (but the magic number of a frame of which nothing was written yet),
  // never the frame's end, and abandons the frame.
  void Cut(const OutputFunction& out);
  // Drops the frame under way without waiting for the workers' jobs; the next call starts a
  // new one.
  void Abandon();

 private:
  [[nodiscard]] ZSTD_CCtx* MakeContext() const;

  int Level;    // zstd's own
  int Workers;
  ZSTD_CCtx* Context = nullptr;  // null after Abandon, until the next stream
  bool FrameBegun = false;       // some of the frame under way was given out
  std::vector<char> Output;
};

using ZstdCompressor = CompressorFilter<ZstdEncoder>;

}  // namespace velbrook
