#pragma once
// One decompression library behind the interface the decoding filter drives. Each form has
// its own small codec file; the filter does what all of them share (reading the file,
// members one after another, trailing bytes, damage).

#include <cstddef>
#include <memory>
#include <string>

#include "engine/formats/compression_kind.h"

namespace velbrook {

class StreamCodec {
 public:
  enum class Outcome {
    Going,      // more to come: call again (with more input once this input is used up)
    MemberEnd,  // a member, stream or frame ended here, its checksum confirmed
    Damaged,    // the data cannot be decoded further; Error() says why
  };
  struct Step {
    std::size_t Taken = 0;  // input bytes used
    std::size_t Made = 0;   // output bytes written
    Outcome Result = Outcome::Going;
  };
  struct Failure {
    std::wstring Text;            // the library's words, or ours
    bool ChecksumFailed = false;  // a checksum found it (or may have: the library cannot tell)
  };

  virtual ~StreamCodec() = default;

  // Decodes from `in` into `out`. `inputEnded`: nothing follows `in` in the file, so the
  // codec gives out all it holds. A codec that neither takes nor makes anything with input
  // left and room for output is waiting for more input.
  [[nodiscard]] virtual Step Decode(const unsigned char* in, std::size_t inSize, unsigned char* out,
                                    std::size_t outSize, bool inputEnded) = 0;
  // Ready for a further member, stream or frame after MemberEnd; false when that failed
  // (Error() says why).
  [[nodiscard]] virtual bool Restart() = 0;

  [[nodiscard]] const Failure& Error() const { return Fault; }

 protected:
  Step Fail(std::wstring text, bool checksum, Step step) {
    Fault = {std::move(text), checksum};
    step.Result = Outcome::Damaged;
    return step;
  }

 private:
  Failure Fault;
};

// The codec for a compressed form; throws std::runtime_error (with the library's reason)
// when the library cannot set itself up. None has no codec.
[[nodiscard]] std::unique_ptr<StreamCodec> MakeGzipCodec();
[[nodiscard]] std::unique_ptr<StreamCodec> MakeZlibCodec();
[[nodiscard]] std::unique_ptr<StreamCodec> MakeBzip2Codec();
// bzip2 on `threads` threads (0: one per processor online); std::system_error (a
// std::runtime_error) when a thread cannot start.
[[nodiscard]] std::unique_ptr<StreamCodec> MakeParallelBzip2Codec(unsigned threads);
[[nodiscard]] std::unique_ptr<StreamCodec> MakeXzCodec();
[[nodiscard]] std::unique_ptr<StreamCodec> MakeZstdCodec();
// `threads` as for the compressors: 0 is one per processor online, 1 the library's own decoder
// alone; only bzip2 decodes on several.
[[nodiscard]] std::unique_ptr<StreamCodec> MakeStreamCodec(CompressionKind kind, unsigned threads);

// The largest window a zstd frame and the largest dictionary an xz block may need: larger
// ones are refused instead of taking memory the machine may not have. 128 MiB is what the
// standard zstd tool decodes without being told more, and twice the dictionary of xz -9.
inline constexpr std::uint64_t LargestDecoderWindow = 128ull << 20;

}  // namespace velbrook
