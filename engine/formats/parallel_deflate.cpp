#include "engine/formats/parallel_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <ios>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/online_cores.h"
#include "engine/base/ordered_work_pool.h"
#include "engine/formats/compression_forms.h"
#include "engine/formats/deflate_chunk.h"

namespace velbrook {
namespace {

using Bytes = ChunkBytes;

// One chunk on its way through a worker thread.
struct Chunk {
  Bytes Input;
  Bytes Dictionary;  // the 32 KiB of input before it; empty for the first chunk
  bool Last = false;
  Bytes Output;      // raw deflate data, ending on a byte boundary (or the stream's end)
  std::size_t OutputSize = 0;  // of Output in use: the buffer keeps its size for the next chunk
  std::uint32_t Check = 0;
  bool Failed = false;
};

// The gzip header as the stream library has always written it: no name, no time, the level
// hint in XFL, and "unknown" as the system.
Bytes GzipHeader(int level) {
  const unsigned char extra = level == 9 ? 2 : (level == 1 ? 4 : 0);
  const std::string_view magic = FormOfKind(CompressionKind::Gzip)->Magic;
  return {static_cast<unsigned char>(magic[0]), static_cast<unsigned char>(magic[1]), 8, 0, 0, 0, 0, 0, extra, 0xff};
}

// The two bytes zlib itself writes for a 32 KiB window at this level.
Bytes ZlibHeader(int level) {
  const unsigned levelFlags = level < 2 ? 0 : (level < 6 ? 1 : (level == 6 ? 2 : 3));
  unsigned header = (Z_DEFLATED + ((15 - 8) << 4)) << 8 | (levelFlags << 6);
  header += 31 - header % 31;
  return {static_cast<unsigned char>(header >> 8), static_cast<unsigned char>(header & 0xff)};
}

void PutLittleEndian(Bytes& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void PutBigEndian(Bytes& bytes, std::uint32_t value) {
  for (int i = 3; i >= 0; --i) bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// Deflates one chunk with a worker's own deflater, and takes its check; false when the
// library failed.
bool DeflateChunk(ChunkDeflater& deflater, Chunk& chunk, DeflateWrapper wrapper) {
  const std::optional<std::size_t> size = deflater.Deflate(chunk.Dictionary, chunk.Input, chunk.Last, chunk.Output);
  if (!size) return false;
  chunk.OutputSize = *size;
  chunk.Check = wrapper == DeflateWrapper::Gzip
                    ? deflater.Crc32(chunk.Input.data(), chunk.Input.size())
                    : static_cast<std::uint32_t>(adler32_z(1, chunk.Input.data(), chunk.Input.size()));
  return true;
}

}  // namespace

struct ParallelDeflateEncoder::Pool {
  Pool(DeflateWrapper wrapper, int level, unsigned threads)
      : Wrapper(wrapper),
        Level(std::clamp(level, 1, 9)),
        Deflaters(MakeDeflaters(Level, threads > 0 ? threads : OnlineCores())),
        Workers(static_cast<unsigned>(Deflaters.size()),
                [this](Chunk& chunk, std::size_t thread) {
                  chunk.Failed = !DeflateChunk(*Deflaters[thread], chunk, Wrapper);
                }),
        // Two chunks a thread keep every thread busy while the finished ones are written out.
        MaxInFlight(2 * Workers.ThreadCount() + 1) {
    Restart();
  }

  // One deflater per thread, ended when the pool goes (after its threads).
  static std::vector<std::unique_ptr<ChunkDeflater>> MakeDeflaters(int level, unsigned count) {
    std::vector<std::unique_ptr<ChunkDeflater>> deflaters;
    deflaters.reserve(count);
    for (unsigned i = 0; i < count; ++i) deflaters.push_back(MakeChunkDeflater(level));
    return deflaters;
  }

  // The state of a new stream.
  void Restart() {
    Current.clear();
    Current.reserve(ChunkSize);
    Tail.clear();
    HeaderWritten = false;
    Check = Wrapper == DeflateWrapper::Gzip ? 0 : 1;
    Length = 0;
  }

  void Submit(bool last, const OutputFunction& out) {
    if (!HeaderWritten) {
      const Bytes header = Wrapper == DeflateWrapper::Gzip ? GzipHeader(Level) : ZlibHeader(Level);
      out(reinterpret_cast<const char*>(header.data()), header.size());
      HeaderWritten = true;
    }
    std::shared_ptr<Chunk> chunk = TakeSpare();
    chunk->Dictionary = Tail;
    chunk->Last = last;
    // The next chunk's dictionary: the last 32 KiB of everything so far.
    if (Current.size() >= DictionarySize) {
      Tail.assign(Current.end() - DictionarySize, Current.end());
    } else {
      Tail.insert(Tail.end(), Current.begin(), Current.end());
      if (Tail.size() > DictionarySize) Tail.erase(Tail.begin(), Tail.end() - DictionarySize);
    }
    chunk->Input.swap(Current);
    Current.clear();
    Current.reserve(ChunkSize);
    Workers.Submit(std::move(chunk));
    WriteFinished(out, false);
  }

  // Writes the finished chunks at the front in order; waits for the oldest while too many are
  // in flight, or for all of them with `all`.
  void WriteFinished(const OutputFunction& out, bool all) {
    while (Workers.InFlight() > 0) {
      const std::shared_ptr<Chunk> chunk = Workers.TakeOldest(all || Workers.InFlight() >= MaxInFlight);
      if (!chunk) return;
      if (chunk->Failed) {
        errno = ENOMEM;
        throw std::ios_base::failure("deflate compression failed");
      }
      const auto length = static_cast<z_off_t>(chunk->Input.size());
      Check = Wrapper == DeflateWrapper::Gzip ? static_cast<std::uint32_t>(crc32_combine(Check, chunk->Check, length))
                                              : static_cast<std::uint32_t>(adler32_combine(Check, chunk->Check, length));
      Length += chunk->Input.size();
      out(reinterpret_cast<const char*>(chunk->Output.data()), chunk->OutputSize);
      Spares.push_back(chunk);
    }
  }

  // Waits for the chunks in flight in steps, asking `stop` between them, and once more before
  // the trailer: the last chunk may be done before the first wait, and a stop asked by then
  // still gives the end up.
  bool Finish(const OutputFunction& out, const StopCheck& stop) {
    Submit(true, out);
    for (;;) {
      if (stop && stop()) {
        Cut(out);
        return false;
      }
      if (Workers.InFlight() == 0) break;
      if (Workers.OldestDoneWithin(StopPollInterval)) WriteFinished(out, false);
    }
    Bytes trailer;
    if (Wrapper == DeflateWrapper::Gzip) {
      PutLittleEndian(trailer, Check);
      PutLittleEndian(trailer, static_cast<std::uint32_t>(Length));
    } else {
      PutBigEndian(trailer, Check);
    }
    out(reinterpret_cast<const char*>(trailer.data()), trailer.size());
    Restart();
    return true;
  }

  // The header and the chunks at the front that are done, in order; never the last chunk,
  // whose final block ends the deflate data, nor the trailer.
  void Cut(const OutputFunction& out) {
    try {
      if (!HeaderWritten) {
        const Bytes header = Wrapper == DeflateWrapper::Gzip ? GzipHeader(Level) : ZlibHeader(Level);
        out(reinterpret_cast<const char*>(header.data()), header.size());
      }
      while (const std::shared_ptr<Chunk> chunk = Workers.TakeOldest(false)) {
        if (chunk->Failed || chunk->Last) break;
        out(reinterpret_cast<const char*>(chunk->Output.data()), chunk->OutputSize);
      }
    } catch (...) {
      Drop();
      throw;
    }
    Drop();
  }

  // A chunk written out before, with its buffers, or a new one: buffers used again are neither
  // allocated nor zeroed again.
  std::shared_ptr<Chunk> TakeSpare() {
    if (Spares.empty()) return std::make_shared<Chunk>();
    std::shared_ptr<Chunk> chunk = std::move(Spares.back());
    Spares.pop_back();
    chunk->Failed = false;
    return chunk;
  }

  void Drop() {
    Workers.DropAll();
    Restart();
  }

  const DeflateWrapper Wrapper;
  const int Level;
  const std::vector<std::unique_ptr<ChunkDeflater>> Deflaters;  // one per thread
  OrderedWorkPool<Chunk> Workers;
  const std::size_t MaxInFlight;
  std::vector<std::shared_ptr<Chunk>> Spares;  // at most MaxInFlight + 1

  // The caller's side of the stream under way.
  Bytes Current;  // the chunk being filled
  Bytes Tail;     // the last 32 KiB handed in
  bool HeaderWritten = false;
  std::uint32_t Check = 0;
  std::uint64_t Length = 0;
};

ParallelDeflateEncoder::ParallelDeflateEncoder(DeflateWrapper wrapper, int level, unsigned threads)
    : Work(std::make_unique<Pool>(wrapper, level, threads)) {}

ParallelDeflateEncoder::~ParallelDeflateEncoder() = default;

void ParallelDeflateEncoder::Compress(const char* bytes, std::size_t count, bool end, const OutputFunction& out,
                                      const StopCheck& /*stop: a wait here is for one chunk at most*/) {
  Pool& pool = *Work;
  while (count > 0) {
    const std::size_t take = std::min(ChunkSize - pool.Current.size(), count);
    pool.Current.insert(pool.Current.end(), bytes, bytes + take);
    bytes += take;
    count -= take;
    if (pool.Current.size() == ChunkSize) pool.Submit(false, out);
  }
  if (end) (void)pool.Finish(out, {});
}

bool ParallelDeflateEncoder::Finish(const OutputFunction& out, const StopCheck& stop) { return Work->Finish(out, stop); }

void ParallelDeflateEncoder::Cut(const OutputFunction& out) { Work->Cut(out); }

void ParallelDeflateEncoder::Abandon() { Work->Drop(); }

std::size_t ParallelDeflateEncoder::ChunksInFlight() const { return Work->MaxInFlight; }

}  // namespace velbrook
