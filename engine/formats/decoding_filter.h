#pragma once
// The decompressor of a source chain: a Boost.Iostreams input filter that decodes one
// compressed form through its library (StreamCodec) and does what every form shares.
//
// Contract:
// - It reads every further member, stream or frame of the same form that follows a complete
//   one (gzip members as pigz and `cat` make them, bzip2 streams, zlib streams, xz streams,
//   zstd frames). Bytes after the last one that do not begin another are counted as trailing
//   bytes in SourceReading and skipped: the image is complete.
// - It never throws. At damage (data the library rejects, a file that ends inside a member,
//   a failing read of the file) it first gives out every byte decoded before it, then reports
//   the end of the data, and SourceReading says what was found; the reader tells such an end
//   from a clean one by SourceReading::Damaged().
// - Every byte taken from the file is added to SourceReading::Consumed as it is taken.
//
// The SourceReading must outlive the filter (it is the job's); the filter is copied into the
// chain and its copies share one decoding state.

#include <boost/iostreams/categories.hpp>
#include <boost/iostreams/operations.hpp>
#include <ios>
#include <memory>

#include "engine/formats/compression_kind.h"
#include "engine/formats/source_reading.h"

namespace velbrook {

class DecodingFilter {
 public:
  using char_type = char;
  using category = boost::iostreams::multichar_input_filter_tag;

  // `threads`: as for MakeStreamCodec. Throws std::runtime_error when the library cannot set
  // up its decoder.
  DecodingFilter(CompressionKind kind, SourceReading& reading, unsigned threads);

  template <typename Source>
  std::streamsize read(Source& source, char* s, std::streamsize n) {
    auto readMore = [](void* context, char* buffer, std::streamsize size) {
      return boost::iostreams::read(*static_cast<Source*>(context), buffer, size);
    };
    return Decode(s, n, {readMore, &source});
  }

  // A function that takes up to `size` bytes of the file: the count, or -1 at its end; it may
  // throw (a failing read of the file).
  struct FileReader {
    std::streamsize (*Read)(void* context, char* buffer, std::streamsize size);
    void* Context;
  };

 private:
  struct State;
  [[nodiscard]] std::streamsize Decode(char* s, std::streamsize n, FileReader file);
  std::shared_ptr<State> Shared;
};

}  // namespace velbrook
