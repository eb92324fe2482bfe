#pragma once
// The bzip2 form of an image compressed on every core, still as one bzip2 stream.
//
// A bzip2 stream is a header, blocks that each carry their own CRC and need nothing of the
// blocks before them, and an end marker with the CRC of all blocks together. The input is cut
// where one block of the level's size would be full (measured as the library measures it,
// after its run-length step), worker threads compress the pieces into streams of one block
// each, and the blocks are taken out of those streams bit by bit and written one after the
// other into one stream, whose CRC is put together from theirs.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/formats/compressor_filter.h"

namespace velbrook {

class ParallelBzip2Encoder {
 public:
  // `threads` 0 means one per processor online. Throws std::system_error when a thread cannot
  // start.
  ParallelBzip2Encoder(int level, std::size_t bufferSize, unsigned threads);
  ~ParallelBzip2Encoder();
  ParallelBzip2Encoder(const ParallelBzip2Encoder&) = delete;
  ParallelBzip2Encoder& operator=(const ParallelBzip2Encoder&) = delete;

  // As the encoders of CompressorFilter. At most 2 x threads + 1 pieces are in flight, each
  // of at most one block (900 kB at level 9 after the library's run-length step) and 1 MiB,
  // with their output and a compressor's working memory (about 7.6 MB at level 9) per thread:
  // about 40 MiB on two threads. A wait in Compress is for one piece at most, so `stop` is not
  // asked there.
  void Compress(const char* bytes, std::size_t count, bool end, const OutputFunction& out, const StopCheck& stop = {});
  [[nodiscard]] bool Finish(const OutputFunction& out, const StopCheck& stop);
  // Writes the header and the blocks that are done at the front, up to their last whole byte,
  // never the end marker, and drops the rest.
  void Cut(const OutputFunction& out);
  void Abandon();

 private:
  struct Pool;
  std::unique_ptr<Pool> Work;
};

using ParallelBzip2Compressor = CompressorFilter<ParallelBzip2Encoder>;

}  // namespace velbrook
