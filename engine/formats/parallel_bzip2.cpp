#include "engine/formats/parallel_bzip2.h"

#include <bzlib.h>

#include <algorithm>
#include <cerrno>
#include <ios>
#include <memory>
#include <utility>
#include <vector>

#include "engine/formats/bzip2_stream_bits.h"
#include "engine/base/ordered_work_pool.h"

namespace velbrook {
namespace {

using Bytes = Bzip2Bytes;

constexpr int WorkFactor = 30;

// A block holds up to 51 times its size in long runs of one byte (free space on a disk): a
// piece also ends at this many bytes, which bounds the memory in flight at the cost of about
// 45 bytes more per MiB of zeros (an image of a disk holding nothing but zeros grows from
// 1 KB to 45 KB per GiB; any data on the disk outweighs that).
constexpr std::size_t MaxPieceBytes = 1 << 20;

// How full a block of the library's would be with the bytes so far, counted as its first
// step counts them: a run of 4 to 255 equal bytes takes 5, a shorter run one a byte.
class BlockMeter {
 public:
  explicit BlockMeter(int level) : Capacity(100000 * level - 19) {}
  // Whether one more byte still surely fits: the library ends a block once it holds Capacity,
  // and then adds the run under way (at most 5).
  [[nodiscard]] bool Room() const { return Count + 10 < Capacity; }
  void Add(unsigned char byte) {
    if (Length > 0 && byte == Last && Length < 255) {
      ++Length;
      return;
    }
    Count += Cost(Length);
    Last = byte;
    Length = 1;
  }
  void Reset() { Count = Length = 0; }

 private:
  static std::int64_t Cost(std::int64_t length) { return length <= 3 ? length : 5; }
  const std::int64_t Capacity;
  std::int64_t Count = 0;   // bytes of the runs that ended
  std::int64_t Length = 0;  // of the run under way
  unsigned char Last = 0;
};

// One block taken out of a stream of its own: its bits and its CRC.
struct BlockBits {
  Bytes Stream;
  std::uint64_t BitCount = 0;  // of the block, from byte 4 of Stream on
  std::uint32_t Crc = 0;
};

// Compresses `input` into streams of one block each and takes the blocks out; halves the input
// where the library made more than one block of it. False when the library failed.
bool CompressBlocks(int level, const unsigned char* input, std::size_t size, std::vector<BlockBits>& blocks) {
  if (size == 0) return true;
  bz_stream stream{};
  if (BZ2_bzCompressInit(&stream, level, 0, WorkFactor) != BZ_OK) return false;
  BlockBits block;
  block.Stream.resize(size + size / 100 + 1024);
  stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(input));
  stream.avail_in = static_cast<unsigned>(size);
  stream.next_out = reinterpret_cast<char*>(block.Stream.data());
  stream.avail_out = static_cast<unsigned>(block.Stream.size());
  const int result = BZ2_bzCompress(&stream, BZ_FINISH);
  block.Stream.resize(block.Stream.size() - stream.avail_out);
  block.Stream.shrink_to_fit();  // a piece of zeros makes a few dozen bytes of a 4 MiB buffer
  BZ2_bzCompressEnd(&stream);
  if (result != BZ_STREAM_END || block.Stream.size() < 4 + 10 + 10) return false;
  // One block: its magic right after the header, and the end marker with a stream CRC equal
  // to the block's own, followed by fewer than 8 bits of padding.
  const std::uint64_t bits = block.Stream.size() * 8;
  if (ReadBzip2Bits(block.Stream.data(), 32, 48) == Bzip2BlockMagic) {
    block.Crc = static_cast<std::uint32_t>(ReadBzip2Bits(block.Stream.data(), 80, 32));
    for (std::uint64_t padding = 0; padding < 8; ++padding) {
      const std::uint64_t end = bits - 80 - padding;
      if (ReadBzip2Bits(block.Stream.data(), end, 48) == Bzip2EndMagic && ReadBzip2Bits(block.Stream.data(), end + 48, 32) == block.Crc &&
          ReadBzip2Bits(block.Stream.data(), end + 80, static_cast<int>(padding)) == 0) {
        block.BitCount = end - 32;
        blocks.push_back(std::move(block));
        return true;
      }
    }
  }
  if (size < 2) return false;
  return CompressBlocks(level, input, size / 2, blocks) && CompressBlocks(level, input + size / 2, size - size / 2, blocks);
}

struct Piece {
  Bytes Input;
  std::vector<BlockBits> Blocks;
  bool Failed = false;
};

}  // namespace

struct ParallelBzip2Encoder::Pool {
  Pool(int level, unsigned threads)
      : Level(std::clamp(level, 1, 9)),
        Workers(threads, [this](Piece& piece, std::size_t) {
          piece.Failed = !CompressBlocks(Level, piece.Input.data(), piece.Input.size(), piece.Blocks);
        }),
        MaxInFlight(2 * Workers.ThreadCount() + 1),
        Meter(Level) {
    Restart();
  }

  void Restart() {
    Current.clear();
    Meter.Reset();
    Writer = Bzip2BitWriter{};
    HeaderWritten = false;
    Crc = 0;
  }

  void Take(const unsigned char* bytes, std::size_t count, const OutputFunction& out) {
    std::size_t i = 0;
    while (i < count) {
      if (!Meter.Room() || Current.size() >= MaxPieceBytes) Submit(out);
      const std::size_t from = i;
      const std::size_t last = from + std::min(count - from, MaxPieceBytes - Current.size());
      while (i < last && Meter.Room()) Meter.Add(bytes[i++]);
      Current.insert(Current.end(), bytes + from, bytes + i);
    }
  }

  void Submit(const OutputFunction& out) {
    if (!HeaderWritten) {
      WriteBzip2Header(Writer, static_cast<unsigned char>('0' + Level));
      HeaderWritten = true;
    }
    auto piece = std::make_shared<Piece>();
    piece->Input.swap(Current);
    Meter.Reset();
    Workers.Submit(std::move(piece));
    WriteFinished(out, false);
  }

  // Writes the finished pieces at the front in order; waits for the oldest while too many are
  // in flight, or for all of them with `all`.
  void WriteFinished(const OutputFunction& out, bool all) {
    while (Workers.InFlight() > 0) {
      const std::shared_ptr<Piece> piece = Workers.TakeOldest(all || Workers.InFlight() >= MaxInFlight);
      if (!piece) break;
      if (piece->Failed) {
        errno = ENOMEM;
        throw std::ios_base::failure("bzip2 compression failed");
      }
      for (const BlockBits& block : piece->Blocks) {
        Writer.Append(block.Stream.data(), 32, block.BitCount);
        Crc = CombineBzip2Crc(Crc, block.Crc);
      }
    }
    const Bytes done = Writer.Take();
    if (!done.empty()) out(reinterpret_cast<const char*>(done.data()), done.size());
  }

  // Waits for the pieces in flight in steps, asking `stop` between them.
  bool Finish(const OutputFunction& out, const StopCheck& stop) {
    Submit(out);
    while (Workers.InFlight() > 0) {
      if (stop && stop()) {
        Cut(out);
        return false;
      }
      if (Workers.OldestDoneWithin(StopPollInterval)) WriteFinished(out, false);
    }
    Writer.Bits(Bzip2EndMagic, Bzip2MagicBits);
    Writer.Bits(Crc, 32);
    Writer.Close();
    const Bytes done = Writer.Take();
    out(reinterpret_cast<const char*>(done.data()), done.size());
    Restart();
    return true;
  }

  // The header and the blocks of the pieces at the front that are done, in order, up to their
  // last whole byte; never the end marker.
  void Cut(const OutputFunction& out) {
    try {
      if (!HeaderWritten) WriteBzip2Header(Writer, static_cast<unsigned char>('0' + Level));
      while (const std::shared_ptr<Piece> piece = Workers.TakeOldest(false)) {
        if (piece->Failed) break;
        for (const BlockBits& block : piece->Blocks) Writer.Append(block.Stream.data(), 32, block.BitCount);
      }
      const Bytes done = Writer.Take();
      if (!done.empty()) out(reinterpret_cast<const char*>(done.data()), done.size());
    } catch (...) {
      Drop();
      throw;
    }
    Drop();
  }

  void Drop() {
    Workers.DropAll();
    Restart();
  }

  const int Level;
  OrderedWorkPool<Piece> Workers;
  const std::size_t MaxInFlight;

  Bytes Current;
  BlockMeter Meter;
  Bzip2BitWriter Writer;
  bool HeaderWritten = false;
  std::uint32_t Crc = 0;
};

ParallelBzip2Encoder::ParallelBzip2Encoder(int level, std::size_t bufferSize, unsigned threads)
    : Work(std::make_unique<Pool>(level, threads)) {
  (void)bufferSize;
}

ParallelBzip2Encoder::~ParallelBzip2Encoder() = default;

void ParallelBzip2Encoder::Compress(const char* bytes, std::size_t count, bool end, const OutputFunction& out,
                                    const StopCheck& /*stop: a wait here is for one piece at most*/) {
  Work->Take(reinterpret_cast<const unsigned char*>(bytes), count, out);
  if (end) (void)Work->Finish(out, {});
}

bool ParallelBzip2Encoder::Finish(const OutputFunction& out, const StopCheck& stop) { return Work->Finish(out, stop); }

void ParallelBzip2Encoder::Cut(const OutputFunction& out) { Work->Cut(out); }

void ParallelBzip2Encoder::Abandon() { Work->Drop(); }

}  // namespace velbrook
