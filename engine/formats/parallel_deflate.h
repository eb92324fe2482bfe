#pragma once
// The gzip and zlib forms of an image compressed on every core, still as one gzip member or
// one zlib stream that any inflater reads.
//
// The input is cut into chunks that worker threads deflate at once. Each chunk is primed with
// the last 32 KiB of the chunk before it as its dictionary, so that its matches reach back as
// far as one stream's would, and ends with a sync flush, which ends its deflate data on a byte
// boundary without ending the stream: the pieces, joined in order, are one deflate stream. The
// check value of the whole (CRC-32 or Adler-32) is put together from the chunks' own with
// zlib's combine functions, and the last chunk ends the stream. Levels 1 to 3 are deflated by
// ISA-L where the build has it, the others by zlib (deflate_chunk.h).

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/formats/compressor_filter.h"

namespace velbrook {

enum class DeflateWrapper { Gzip, Zlib };

class ParallelDeflateEncoder {
 public:
  static constexpr std::size_t ChunkSize = 131072;
  static constexpr std::size_t DictionarySize = 32768;

  // `threads` 0 means one per processor online. Throws std::runtime_error when the library
  // cannot set up a compressor (out of memory), std::system_error when a thread cannot start.
  ParallelDeflateEncoder(DeflateWrapper wrapper, int level, unsigned threads);
  ~ParallelDeflateEncoder();
  ParallelDeflateEncoder(const ParallelDeflateEncoder&) = delete;
  ParallelDeflateEncoder& operator=(const ParallelDeflateEncoder&) = delete;

  // As the encoders of CompressorFilter: consumes every byte, writes what is finished in order
  // through `out`, and with `end` finishes the stream (header, every chunk, trailer); the next
  // call starts a new one. At most a few chunks per thread are in flight: memory stays bounded
  // by ChunksInFlight() chunks of input and their output. A wait in Compress is for one chunk
  // at most, so `stop` is not asked there.
  void Compress(const char* bytes, std::size_t count, bool end, const OutputFunction& out, const StopCheck& stop = {});
  // Ends the stream, waiting for the chunks in flight in steps and asking `stop` between them;
  // false when it said stop: the stream is then cut.
  [[nodiscard]] bool Finish(const OutputFunction& out, const StopCheck& stop);
  // Writes the header and the chunks that are done at the front, never the last chunk or the
  // trailer, and drops the rest: the output is a stream that every inflater finds cut.
  void Cut(const OutputFunction& out);
  // Drops the stream under way: chunks in flight are finished by their threads and thrown away.
  void Abandon();

  [[nodiscard]] std::size_t ChunksInFlight() const;

 private:
  struct Pool;
  std::unique_ptr<Pool> Work;
};

// The chain links: the compressor of a .dsk.gz or .dsk.zz target.
class ParallelGzipEncoder : public ParallelDeflateEncoder {
 public:
  ParallelGzipEncoder(int level, std::size_t bufferSize, unsigned threads)
      : ParallelDeflateEncoder(DeflateWrapper::Gzip, level, threads) {
    (void)bufferSize;
  }
};
class ParallelZlibEncoder : public ParallelDeflateEncoder {
 public:
  ParallelZlibEncoder(int level, std::size_t bufferSize, unsigned threads)
      : ParallelDeflateEncoder(DeflateWrapper::Zlib, level, threads) {
    (void)bufferSize;
  }
};

using ParallelGzipCompressor = CompressorFilter<ParallelGzipEncoder>;
using ParallelZlibCompressor = CompressorFilter<ParallelZlibEncoder>;

}  // namespace velbrook
