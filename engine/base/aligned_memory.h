#pragma once
// Memory aligned for direct I/O. The C library's aligned_alloc is missing from Windows, whose
// aligned blocks must be given back with a function of their own.

#include <cstddef>
#include <cstdlib>
#include <memory>
#ifdef _WIN32
#include <malloc.h>
#endif

namespace velbrook {

struct AlignedFree {
  void operator()(std::byte* block) const {
#ifdef _WIN32
    _aligned_free(block);
#else
    std::free(block);
#endif
  }
};

using AlignedBlock = std::unique_ptr<std::byte, AlignedFree>;

// `size` bytes aligned to `alignment` (a power of two); empty when memory ran out. `size` is
// rounded up to a multiple of `alignment`, as aligned_alloc asks.
[[nodiscard]] inline AlignedBlock AllocateAligned(std::size_t alignment, std::size_t size) {
  size = (size + alignment - 1) / alignment * alignment;
#ifdef _WIN32
  return AlignedBlock(static_cast<std::byte*>(_aligned_malloc(size, alignment)));
#else
  return AlignedBlock(static_cast<std::byte*>(std::aligned_alloc(alignment, size)));
#endif
}

}  // namespace velbrook
