/*
 * Tests whether a range of bits is one complete bzip2 block, and drives the library's decoder over
 * input that arrives in pieces. The candidate's bits are wrapped in a header and an end marker,
 * fed to a Bzip2LibraryStream and decoded step by step. Reaching the end with no input left
 * confirms the block. Ranges count bits from the start of the data, so a block need not begin on a
 * byte.
 */
#include "engine/formats/bzip2_block_decoding.h"

#include <algorithm>
#include <stdexcept>

namespace velbrook {

Bzip2Bytes MakeSingleBlockStream(const unsigned char* data, std::uint64_t first, std::uint64_t end,
                                 unsigned char levelDigit) {
  Bzip2BitWriter writer;
  // The digit must be the original stream's, as it sets the largest block the decoder accepts.
  WriteBzip2Header(writer, levelDigit);
  writer.Append(data, first, end - first);
  writer.Bits(Bzip2EndMagic, Bzip2MagicBits);
  // The block's CRC follows its magic. A stream's combined CRC starts at zero, so with a single
  // block it equals that block's CRC and the library's final check can pass.
  writer.Bits(ReadBzip2Bits(data, first + Bzip2MagicBits, 32), 32);
  writer.Close();
  return writer.Take();
}

DecodedBzip2Block DecodeBzip2Block(const unsigned char* data, std::uint64_t first, std::uint64_t end,
                                   unsigned char levelDigit, std::size_t outputLimit) {
  DecodedBzip2Block block;
  // Too short to hold even the magic and the CRC; the result stays unverified and nothing is read.
  if (end < first + Bzip2MagicBits + 32) return block;
  block.Crc = static_cast<std::uint32_t>(ReadBzip2Bits(data, first + Bzip2MagicBits, 32));
  Bzip2LibraryStream library;
  library.Feed(MakeSingleBlockStream(data, first, end, levelDigit));

  // Kept up to the limit; past it, decoded into scratch space only to reach the CRC.
  constexpr std::size_t Step = 1 << 20;
  Bzip2Bytes scratch;
  std::size_t kept = 0;
  for (;;) {
    unsigned char* out = nullptr;
    std::size_t room = 0;
    if (kept < outputLimit) {
      room = std::min(Step, outputLimit - kept);
      block.Output.resize(kept + room);
      out = block.Output.data() + kept;
    } else {
      // A block that fills the limit before the library reports its end counts as overflowed, even
      // if no more bytes follow.
      block.Overflowed = true;
      scratch.resize(Step);
      out = scratch.data();
      room = Step;
    }
    const Bzip2LibraryStream::Result result = library.Decode(out, room);
    if (!block.Overflowed) kept += result.Made;
    if (result.Code == BZ_STREAM_END) {
      // The made-up end marker was read, and nothing after it: the block ended right at `end`.
      block.Verified = library.Pending() == 0;
      break;
    }
    // Input used up without the end (the block did not end by `end`) or broken data.
    if (result.Code != BZ_OK || result.Made < room) break;
  }
  block.Output.resize(kept);
  // Verified and Crc stay set for an overflowed block, so the caller still learns that it is good.
  if (block.Overflowed || !block.Verified) block.Output = Bzip2Bytes{};
  return block;
}

Bzip2LibraryStream::Bzip2LibraryStream() {
  // If this throws, the destructor does not run, so no decoder is ended that was never set up.
  if (BZ2_bzDecompressInit(&Stream, 0, 0) != BZ_OK) throw std::runtime_error("libbz2 could not set up its decoder");
}

Bzip2LibraryStream::~Bzip2LibraryStream() { BZ2_bzDecompressEnd(&Stream); }

void Bzip2LibraryStream::Feed(const unsigned char* bytes, std::size_t count) {
  // Decoded input is discarded only once all of it is used; until then new bytes go behind it and
  // InputAt stays valid.
  if (InputAt == Input.size()) {
    Input.clear();
    InputAt = 0;
  }
  Input.insert(Input.end(), bytes, bytes + count);
}

void Bzip2LibraryStream::Feed(Bzip2Bytes&& bytes) {
  // Replacing the buffer now would lose the input still waiting.
  if (Pending() > 0) {
    Feed(bytes.data(), bytes.size());
    return;
  }
  Input = std::move(bytes);
  InputAt = 0;
}

Bzip2LibraryStream::Result Bzip2LibraryStream::Decode(unsigned char* out, std::size_t room) {
  Result result;
  // The library counts in unsigned int: large requests go in steps.
  constexpr std::size_t Largest = 1u << 30;
  while (result.Made < room) {
    const std::size_t in = std::min(Pending(), Largest);
    const std::size_t space = std::min(room - result.Made, Largest);
    // Set anew on each pass, because Feed may have moved the buffer since the last call.
    Stream.next_in = reinterpret_cast<char*>(Input.data() + InputAt);
    Stream.avail_in = static_cast<unsigned>(in);
    Stream.next_out = reinterpret_cast<char*>(out + result.Made);
    Stream.avail_out = static_cast<unsigned>(space);
    result.Code = BZ2_bzDecompress(&Stream);
    const std::size_t made = space - Stream.avail_out;
    InputAt += in - Stream.avail_in;
    result.Made += made;
    // Checked after the counts are updated, so bytes made by the call that ended or failed are
    // still reported.
    if (result.Code != BZ_OK) break;
    if (made == 0 && Stream.avail_in == in) break;  // waits for input
  }
  return result;
}

std::wstring Bzip2ErrorText(int code, bool& checksum) {
  // Cleared first, so a caller's earlier value does not survive another code.
  checksum = false;
  switch (code) {
    case BZ_OK:
    case BZ_STREAM_END: return {};
    case BZ_DATA_ERROR: checksum = true; return L"a block's data or checksum is wrong";
    case BZ_DATA_ERROR_MAGIC: return L"a stream does not begin as bzip2 data";
    case BZ_MEM_ERROR: return L"out of memory";
    default: return L"the bzip2 library failed";
  }
}

}  // namespace velbrook
