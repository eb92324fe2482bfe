/*
 * Moves bit fields that start and end anywhere in a byte, highest bit first. The writer collects
 * bits in Partial and moves each full byte to Done; between calls Used stays from 0 to 7, so the
 * last few bits reach Done only through Close.
 */
#include "engine/formats/bzip2_stream_bits.h"

namespace velbrook {

std::uint64_t ReadBzip2Bits(const unsigned char* data, std::uint64_t at, int count) {
  std::uint64_t value = 0;
  // Whole bytes where the bits are byte-aligned, single bits at the edges.
  while (count > 0 && at % 8 != 0) {
    value = value << 1 | ((data[at / 8] >> (7 - at % 8)) & 1);
    ++at;
    --count;
  }
  // With `at` 5 and `count` 14, three single bits reach the byte boundary, one whole byte follows,
  // and three bits remain for the last loop.
  for (; count >= 8; count -= 8, at += 8) value = value << 8 | data[at / 8];
  for (; count > 0; --count, ++at) value = value << 1 | ((data[at / 8] >> (7 - at % 8)) & 1);
  return value;
}

void Bzip2BitWriter::Bits(std::uint64_t value, int count) {
  for (int i = count - 1; i >= 0; --i) Bit(static_cast<unsigned>((value >> i) & 1));
}

void Bzip2BitWriter::Append(const unsigned char* bytes, std::uint64_t first, std::uint64_t count) {
  while (count > 0 && first % 8 != 0) {
    Bit((bytes[first / 8] >> (7 - first % 8)) & 1);
    ++first;
    --count;
  }
  const unsigned char* from = bytes + first / 8;
  const std::uint64_t whole = count / 8;
  if (Used == 0) {
    Done.insert(Done.end(), from, from + whole);
  } else {
    Done.reserve(Done.size() + whole + 1);
    for (std::uint64_t i = 0; i < whole; ++i) {
      const unsigned byte = from[i];
      // With Used at 3, the byte's top five bits complete Partial and its low three start the next
      // one, so Used does not change.
      Done.push_back(static_cast<unsigned char>(Partial | byte >> Used));
      Partial = static_cast<unsigned char>(byte << (8 - Used));
    }
  }
  for (std::uint64_t i = 0; i < count % 8; ++i) Bit((from[whole] >> (7 - i)) & 1);
}

void Bzip2BitWriter::Close() {
  // The unused low bits of Partial are already zero, which makes the padding; a second Close adds
  // nothing.
  if (Used > 0) Done.push_back(Partial);
  Partial = 0;
  Used = 0;
}

void Bzip2BitWriter::Bit(unsigned bit) {
  Partial = static_cast<unsigned char>(Partial | bit << (7 - Used));
  if (++Used == 8) {
    Done.push_back(Partial);
    Partial = 0;
    Used = 0;
  }
}

void WriteBzip2Header(Bzip2BitWriter& writer, unsigned char levelDigit) {
  writer.Bits(0x425a68, 24);  // "BZh"
  writer.Bits(levelDigit, 8);
}

}  // namespace velbrook
