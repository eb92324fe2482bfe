#pragma once
// The bit level of a bzip2 stream, shared by the parallel encoder and decoder.
//
// A stream is the header "BZh" and the level digit, then blocks, each beginning with the
// 48-bit block magic and its CRC, then the 48-bit end magic with the combined CRC, padded
// with zeros to a whole byte. Nothing in between is byte-aligned: bits run from the highest
// bit of each byte down, as bzip2 writes them.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace velbrook {

using Bzip2Bytes = std::vector<unsigned char>;

inline constexpr std::uint64_t Bzip2BlockMagic = 0x314159265359;
inline constexpr std::uint64_t Bzip2EndMagic = 0x177245385090;
inline constexpr std::uint64_t Bzip2HeaderBits = 32;
inline constexpr int Bzip2MagicBits = 48;

// `count` (at most 64) bits from bit `at` of `data`; the caller makes sure they are there.
[[nodiscard]] std::uint64_t ReadBzip2Bits(const unsigned char* data, std::uint64_t at, int count);

// The CRC of all blocks together, as the end of the stream carries it.
[[nodiscard]] inline std::uint32_t CombineBzip2Crc(std::uint32_t combined, std::uint32_t block) {
  return (combined << 1 | combined >> 31) ^ block;
}

// A stream written bit by bit: whole bytes are handed out as they are complete.
class Bzip2BitWriter {
 public:
  void Bits(std::uint64_t value, int count);
  // Appends the bits [first, first + count) of `bytes`.
  void Append(const unsigned char* bytes, std::uint64_t first, std::uint64_t count);
  // Pads the last byte with zeros.
  void Close();
  // The complete bytes so far, taken out.
  [[nodiscard]] Bzip2Bytes Take() { return std::exchange(Done, Bzip2Bytes{}); }
  [[nodiscard]] const Bzip2Bytes& Complete() const { return Done; }

 private:
  void Bit(unsigned bit);
  Bzip2Bytes Done;
  unsigned char Partial = 0;
  unsigned Used = 0;  // bits of Partial in use
};

// The header of a stream of blocks of `levelDigit` ('1' to '9') hundred thousand bytes.
void WriteBzip2Header(Bzip2BitWriter& writer, unsigned char levelDigit);

}  // namespace velbrook
