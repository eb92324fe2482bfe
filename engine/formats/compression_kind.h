#pragma once
// The compression forms an image file can have.

#include <cstdint>

namespace velbrook {

// The stored values 0 to 3 keep their meaning; Zstd and Xz came later. Any other value means
// that no filter is used.
enum class CompressionKind : std::int32_t {
  Gzip = 0,
  Bzip2 = 1,
  Zlib = 2,
  None = 3,
  Zstd = 4,
  Xz = 5,
};

}  // namespace velbrook
