#include "parallel_bzip2.h"

#include <bzlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <ios>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "online_cores.h"

namespace velbrook {
namespace {

using Bytes = std::vector<unsigned char>;

constexpr int WorkFactor = 30;
constexpr std::uint64_t BlockMagic = 0x314159265359;
constexpr std::uint64_t EndMagic = 0x177245385090;

// The bits of a stream, first bit the highest of the first byte, as bzip2 writes them.
std::uint64_t ReadBits(const Bytes& data, std::uint64_t at, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i, ++at) value = value << 1 | ((data[at / 8] >> (7 - at % 8)) & 1);
  return value;
}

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
  BZ2_bzCompressEnd(&stream);
  if (result != BZ_STREAM_END || block.Stream.size() < 4 + 10 + 10) return false;
  // One block: its magic right after the header, and the end marker with a stream CRC equal
  // to the block's own, followed by fewer than 8 bits of padding.
  const std::uint64_t bits = block.Stream.size() * 8;
  if (ReadBits(block.Stream, 32, 48) == BlockMagic) {
    block.Crc = static_cast<std::uint32_t>(ReadBits(block.Stream, 80, 32));
    for (std::uint64_t padding = 0; padding < 8; ++padding) {
      const std::uint64_t end = bits - 80 - padding;
      if (ReadBits(block.Stream, end, 48) == EndMagic && ReadBits(block.Stream, end + 48, 32) == block.Crc &&
          ReadBits(block.Stream, end + 80, static_cast<int>(padding)) == 0) {
        block.BitCount = end - 32;
        blocks.push_back(std::move(block));
        return true;
      }
    }
  }
  if (size < 2) return false;
  return CompressBlocks(level, input, size / 2, blocks) && CompressBlocks(level, input + size / 2, size - size / 2, blocks);
}

// A stream written bit by bit: whole bytes are handed out as they are complete.
class BitWriter {
 public:
  void Bits(std::uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) Bit(static_cast<unsigned>((value >> i) & 1));
  }
  // Appends `count` bits that start on a byte boundary at `bytes`.
  void Append(const unsigned char* bytes, std::uint64_t count) {
    const std::uint64_t whole = count / 8;
    if (Used == 0) {
      Done.insert(Done.end(), bytes, bytes + whole);
    } else {
      for (std::uint64_t i = 0; i < whole; ++i) {
        const unsigned byte = bytes[i];
        Done.push_back(static_cast<unsigned char>(Partial | byte >> Used));
        Partial = static_cast<unsigned char>(byte << (8 - Used));
      }
    }
    for (std::uint64_t i = 0; i < count % 8; ++i) Bit((bytes[whole] >> (7 - i)) & 1);
  }
  // Pads the last byte with zeros.
  void Close() {
    if (Used > 0) Done.push_back(Partial);
    Partial = 0;
    Used = 0;
  }
  // The complete bytes so far, taken out.
  [[nodiscard]] Bytes Take() { return std::exchange(Done, Bytes{}); }

 private:
  void Bit(unsigned bit) {
    Partial = static_cast<unsigned char>(Partial | bit << (7 - Used));
    if (++Used == 8) {
      Done.push_back(Partial);
      Partial = 0;
      Used = 0;
    }
  }
  Bytes Done;
  unsigned char Partial = 0;
  unsigned Used = 0;  // bits of Partial in use
};

struct Piece {
  Bytes Input;
  std::vector<BlockBits> Blocks;
  bool Done = false;
  bool Failed = false;
};

}  // namespace

struct ParallelBzip2Encoder::Pool {
  Pool(int level, unsigned threads) : Level(std::clamp(level, 1, 9)), Meter(Level) {
    const unsigned count = threads > 0 ? threads : OnlineCores();
    MaxInFlight = 2 * count + 1;
    try {
      for (unsigned i = 0; i < count; ++i) Threads.emplace_back(&Pool::Run, this);
    } catch (...) {
      Stop();
      throw;
    }
    Restart();
  }
  ~Pool() { Stop(); }

  void Stop() {
    {
      const std::lock_guard lock(Guard);
      Ending = true;
    }
    Changed.notify_all();
    for (std::thread& thread : Threads) thread.join();
    Threads.clear();
  }

  void Run() {
    std::unique_lock lock(Guard);
    for (;;) {
      Changed.wait(lock, [this] { return Ending || !Waiting.empty(); });
      if (Ending) return;
      const std::shared_ptr<Piece> piece = Waiting.front();
      Waiting.pop_front();
      lock.unlock();
      const bool ok = CompressBlocks(Level, piece->Input.data(), piece->Input.size(), piece->Blocks);
      lock.lock();
      piece->Failed = !ok;
      piece->Done = true;
      Changed.notify_all();
    }
  }

  void Restart() {
    Current.clear();
    Meter.Reset();
    Writer = BitWriter{};
    HeaderWritten = false;
    Crc = 0;
  }

  void Take(const unsigned char* bytes, std::size_t count, const OutputFunction& out) {
    for (std::size_t i = 0; i < count; ++i) {
      if (!Meter.Room()) Submit(out);
      Meter.Add(bytes[i]);
      Current.push_back(bytes[i]);
    }
  }

  void Submit(const OutputFunction& out) {
    if (!HeaderWritten) {
      Writer.Bits(0x425a68, 24);  // "BZh"
      Writer.Bits(static_cast<std::uint64_t>('0' + Level), 8);
      HeaderWritten = true;
    }
    auto piece = std::make_shared<Piece>();
    piece->Input.swap(Current);
    Meter.Reset();
    {
      const std::lock_guard lock(Guard);
      Waiting.push_back(piece);
      InOrder.push_back(piece);
    }
    Changed.notify_all();
    WriteFinished(out, false);
  }

  void WriteFinished(const OutputFunction& out, bool all) {
    for (;;) {
      std::shared_ptr<Piece> piece;
      {
        std::unique_lock lock(Guard);
        if (InOrder.empty()) break;
        if (!InOrder.front()->Done) {
          if (!all && InOrder.size() < MaxInFlight) break;
          Changed.wait(lock, [this] { return InOrder.front()->Done; });
        }
        piece = InOrder.front();
        InOrder.pop_front();
      }
      if (piece->Failed) {
        errno = ENOMEM;
        throw std::ios_base::failure("bzip2 compression failed");
      }
      for (const BlockBits& block : piece->Blocks) {
        Writer.Append(block.Stream.data() + 4, block.BitCount);
        Crc = (Crc << 1 | Crc >> 31) ^ block.Crc;
      }
    }
    const Bytes done = Writer.Take();
    if (!done.empty()) out(reinterpret_cast<const char*>(done.data()), done.size());
  }

  void Finish(const OutputFunction& out) {
    Submit(out);
    WriteFinished(out, true);
    Writer.Bits(EndMagic, 48);
    Writer.Bits(Crc, 32);
    Writer.Close();
    const Bytes done = Writer.Take();
    out(reinterpret_cast<const char*>(done.data()), done.size());
    Restart();
  }

  void Drop() {
    {
      const std::lock_guard lock(Guard);
      Waiting.clear();
      InOrder.clear();
    }
    Restart();
  }

  const int Level;
  std::vector<std::thread> Threads;
  std::size_t MaxInFlight = 0;

  std::mutex Guard;
  std::condition_variable Changed;
  std::deque<std::shared_ptr<Piece>> Waiting;
  std::deque<std::shared_ptr<Piece>> InOrder;
  bool Ending = false;

  Bytes Current;
  BlockMeter Meter;
  BitWriter Writer;
  bool HeaderWritten = false;
  std::uint32_t Crc = 0;
};

ParallelBzip2Encoder::ParallelBzip2Encoder(int level, std::size_t bufferSize, unsigned threads)
    : Work(std::make_unique<Pool>(level, threads)) {
  (void)bufferSize;
}

ParallelBzip2Encoder::~ParallelBzip2Encoder() = default;

void ParallelBzip2Encoder::Compress(const char* bytes, std::size_t count, bool end, const OutputFunction& out) {
  Work->Take(reinterpret_cast<const unsigned char*>(bytes), count, out);
  if (end) Work->Finish(out);
}

void ParallelBzip2Encoder::Abandon() { Work->Drop(); }

}  // namespace velbrook
