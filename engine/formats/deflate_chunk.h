#pragma once
// Deflating one chunk of a stream that is compressed in parallel (parallel_deflate.h), with
// one library or the other: zlib at every level, ISA-L at the fastest (1 to 3), where the
// build has it. Each worker thread keeps one deflater for all its chunks.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace velbrook {

using ChunkBytes = std::vector<unsigned char>;

class ChunkDeflater {
 public:
  virtual ~ChunkDeflater() = default;
  // Deflates `input`, primed with `dictionary` (the 32 KiB before it, or nothing), into
  // `output`, which grows as needed, as raw deflate data that ends on a byte boundary with a
  // sync flush, or ends the deflate data when `last`. The bytes of output, or none when the
  // library failed.
  [[nodiscard]] virtual std::optional<std::size_t> Deflate(const ChunkBytes& dictionary, const ChunkBytes& input,
                                                           bool last, ChunkBytes& output) = 0;
  // The CRC-32 of gzip of `size` bytes, by the library that deflates them: ISA-L's runs on the
  // processor's wide vector units, as its deflate does, and zlib's stays off them (on some
  // processors they slow the clock of the core for the scalar deflate around them).
  [[nodiscard]] virtual std::uint32_t Crc32(const unsigned char* bytes, std::size_t size) const;
};

// The deflater for `level` (1 to 9): ISA-L's for levels 1 to 3 where the build has it
// (deflate_chunk_isal.cpp), zlib's otherwise (deflate_chunk_zlib_only.cpp). Throws std::runtime_error when the library cannot set itself up.
[[nodiscard]] std::unique_ptr<ChunkDeflater> MakeChunkDeflater(int level);
[[nodiscard]] std::unique_ptr<ChunkDeflater> MakeZlibChunkDeflater(int level);

}  // namespace velbrook
