#include "engine/formats/bzip2_magic_scanner.h"

#include <array>

#include "engine/formats/bzip2_stream_bits.h"

namespace velbrook {
namespace {

// Whichever bit a magic begins at within its first byte, its sixth byte is one of its own
// and holds one value per magic and offset: a table of those 16 values lets the scan skip
// almost every byte after a single look-up.
struct SixthByteTable {
  // Bit 8 * magic + offset is set when the byte can be the sixth of that magic at that offset
  // (magic 0: block, 1: end).
  std::array<std::uint16_t, 256> Possible{};

  SixthByteTable() {
    const std::uint64_t magics[2] = {Bzip2BlockMagic, Bzip2EndMagic};
    for (int m = 0; m < 2; ++m) {
      for (int offset = 0; offset < 8; ++offset) {
        // Seven bytes with the magic starting at bit `offset` of the first.
        const std::uint64_t field = magics[m] << (8 - offset);
        Possible[(field >> 8) & 0xff] |= static_cast<std::uint16_t>(1u << (8 * m + offset));
      }
    }
  }
};

const SixthByteTable Sixth;

}  // namespace

void Bzip2MagicScanner::Scan(const unsigned char* data, std::uint64_t base, std::uint64_t end,
                             std::deque<Bzip2Candidate>& found) {
  constexpr std::uint64_t Mask = (std::uint64_t{1} << Bzip2MagicBits) - 1;
  for (; Next + 1 < end; ++Next) {
    const unsigned char* sixth = data + (Next - base);
    const unsigned possible = Sixth.Possible[*sixth];
    if (possible == 0) continue;
    std::uint64_t field = 0;  // the first seven bytes, from five before the sixth
    for (int i = -5; i <= 1; ++i) field = field << 8 | sixth[i];
    for (int offset = 0; offset < 8; ++offset) {
      for (int m = 0; m < 2; ++m) {
        if ((possible >> (8 * m + offset) & 1) == 0) continue;
        const std::uint64_t magic = m == 0 ? Bzip2BlockMagic : Bzip2EndMagic;
        if (((field >> (8 - offset)) & Mask) == magic) found.push_back({8 * (Next - 5) + offset, m == 1});
      }
    }
  }
}

void Bzip2MagicScanner::RewindTo(std::uint64_t byte, std::deque<Bzip2Candidate>& found) {
  // A sixth byte was examined with the byte after it: those from `byte` - 1 on are examined
  // again, and what they found goes.
  const std::uint64_t examined = byte > FirstExamined + 1 ? byte - 1 : FirstExamined;
  if (examined < Next) Next = examined;
  while (!found.empty() && found.back().Bit / 8 + 5 >= Next) found.pop_back();
}

}  // namespace velbrook
