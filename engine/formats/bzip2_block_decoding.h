#pragma once
// Decoding pieces of a bzip2 stream with the library, which only reads whole streams: a
// piece is given to it as a stream of its own, made up around the piece's bits.

#include <bzlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/formats/bzip2_stream_bits.h"

namespace velbrook {

// What decoding one candidate block [first, end) as a stream of its own found.
struct DecodedBzip2Block {
  // A whole block that ends exactly at `end`, its CRC confirmed.
  bool Verified = false;
  // The block's bytes, unless there were more than the limit (Overflowed): then they were
  // only checked, and DecodeBzip2Block or a Bzip2LibraryStream must make them again.
  Bzip2Bytes Output;
  bool Overflowed = false;
  std::uint32_t Crc = 0;  // the block's stored CRC
};

// Decodes the bits [first, end) of `data` as one block followed by an end marker whose CRC is
// the block's own. `levelDigit` is the stream's ('1' to '9').
[[nodiscard]] DecodedBzip2Block DecodeBzip2Block(const unsigned char* data, std::uint64_t first, std::uint64_t end,
                                                 unsigned char levelDigit, std::size_t outputLimit);

// The stream that DecodeBzip2Block gives the library.
[[nodiscard]] Bzip2Bytes MakeSingleBlockStream(const unsigned char* data, std::uint64_t first, std::uint64_t end,
                                              unsigned char levelDigit);

// The library's decoder, fed piece by piece.
class Bzip2LibraryStream {
 public:
  // Throws std::runtime_error when the library cannot set up its decoder.
  Bzip2LibraryStream();
  ~Bzip2LibraryStream();
  Bzip2LibraryStream(const Bzip2LibraryStream&) = delete;
  Bzip2LibraryStream& operator=(const Bzip2LibraryStream&) = delete;

  // Adds input after what it holds.
  void Feed(const unsigned char* bytes, std::size_t count);
  // The same, taking over `bytes` without a copy when nothing is held.
  void Feed(Bzip2Bytes&& bytes);
  // Input fed and not yet decoded.
  [[nodiscard]] std::size_t Pending() const { return Input.size() - InputAt; }

  struct Result {
    std::size_t Made = 0;
    int Code = BZ_OK;  // the library's: BZ_OK (more to come), BZ_STREAM_END or an error
  };
  // Decodes into `out` until it is full, the input is used up, or the stream ends or fails.
  [[nodiscard]] Result Decode(unsigned char* out, std::size_t room);

 private:
  bz_stream Stream{};
  Bzip2Bytes Input;
  std::size_t InputAt = 0;
};

// What the library's result code means for the user; empty for BZ_OK and BZ_STREAM_END.
// `checksum`: the library cannot tell a wrong CRC from broken data, so its data error may be
// either.
[[nodiscard]] std::wstring Bzip2ErrorText(int code, bool& checksum);

}  // namespace velbrook
