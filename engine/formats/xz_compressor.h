#pragma once
// The xz form of an image: one stream with a CRC64 check, compressed by as many threads as
// the machine has cores online (Boost's lzma filter cannot be given threads). Our levels 1 to
// 9 are xz's presets 1 to 9.

#include <lzma.h>

#include <cstddef>
#include <vector>

#include "engine/formats/compressor_filter.h"

namespace velbrook {

class XzEncoder {
 public:
  // Throws std::runtime_error when liblzma cannot set up the encoder (out of memory).
  XzEncoder(int level, std::size_t bufferSize, unsigned threads);
  ~XzEncoder();
  XzEncoder(const XzEncoder&) = delete;
  XzEncoder& operator=(const XzEncoder&) = delete;

  // Throws std::ios_base::failure (errno set) when liblzma fails, or what `out` throws, and
  // with errno ECANCELED when `stop` ends a wait for the threads. After the end of a stream
  // the next call starts a new one.
  void Compress(const char* bytes, std::size_t count, bool end, const OutputFunction& out, const StopCheck& stop = {});
  // Ends the stream, asking `stop` between the waits for the threads; false when it said
  // stop: the stream is then abandoned, without its index and footer.
  [[nodiscard]] bool Finish(const OutputFunction& out, const StopCheck& stop);
  // Writes nothing more (but the header of a stream of which nothing was written yet), never
  // the stream's end, and abandons the stream.
  void Cut(const OutputFunction& out);
  // Drops the stream under way and ends its threads; the next call starts a new one.
  void Abandon();

 private:
  void Start();
  // lzma_code until the input is taken (LZMA_RUN) or the stream is out (LZMA_FINISH); false
  // when `stop` said stop while it waited.
  [[nodiscard]] bool Run(lzma_action action, const OutputFunction& out, const StopCheck& stop);

  int Preset;
  std::uint32_t Threads;  // at most; fewer where all would need too much memory
  lzma_stream Stream = LZMA_STREAM_INIT;
  bool Started = false;
  bool Begun = false;  // some of the stream under way was given out
  std::vector<char> Output;
};

using XzCompressor = CompressorFilter<XzEncoder>;

}  // namespace velbrook
