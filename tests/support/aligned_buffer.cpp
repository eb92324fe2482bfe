/*
 * Allocates aligned, zeroed memory and hands it to a unique_ptr that releases it with free.
 */
#include "support/aligned_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace velbrook::test {

AlignedBuffer::AlignedBuffer(std::size_t size, std::size_t alignment) : size_(size) {
    // A power of two shares no bit with its predecessor: 4096 & 4095 is 0, but 6 & 5 is 4.
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        throw std::invalid_argument("AlignedBuffer: alignment must be a power of two");
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t allocated = size == 0 ? alignment : (size + alignment - 1) / alignment * alignment;
    // Size 5000 at alignment 4096 allocates 8192, while size_ stays 5000.
    auto* p = static_cast<std::uint8_t*>(std::aligned_alloc(alignment, allocated));
    if (p == nullptr) throw std::bad_alloc();
    std::memset(p, 0, allocated);
    data_.reset(p);
}

void AlignedBuffer::Free::operator()(std::uint8_t* p) const noexcept { std::free(p); }

}  // namespace velbrook::test
