#pragma once
// Finds where the blocks of a bzip2 stream may begin and where its end marker may be: every
// bit position where the 48-bit block magic or end magic stands. Compressed data can hold the
// same 48 bits by chance (a false boundary, about once in 2^48 bits, or on purpose in a
// block's symbol map), so every position found is a candidate that decoding must confirm.

#include <cstdint>
#include <deque>

namespace velbrook {

struct Bzip2Candidate {
  std::uint64_t Bit = 0;     // in the stream, from its first byte
  bool EndOfStream = false;  // the end magic; otherwise a block magic
};

class Bzip2MagicScanner {
 public:
  // Looks at the bytes up to `end` not looked at before, and appends the candidates that
  // begin in them, in order. `data` holds the stream's bytes from byte `base` to byte `end`,
  // including at least the 6 before the first byte not looked at yet.
  void Scan(const unsigned char* data, std::uint64_t base, std::uint64_t end, std::deque<Bzip2Candidate>& found);
  // Forgets the stream's bytes from byte `byte` on (they were given back): drops the candidates
  // at the end of `found` that were found with them; Scan looks for them again.
  void RewindTo(std::uint64_t byte, std::deque<Bzip2Candidate>& found);
  // Starts over for a new stream.
  void Reset() { Next = FirstExamined; }

 private:
  // A magic is checked once the byte after its sixth byte is there; the sixth is examined.
  static constexpr std::uint64_t FirstExamined = 5;
  std::uint64_t Next = FirstExamined;  // the next stream byte to examine as a sixth byte
};

}  // namespace velbrook
