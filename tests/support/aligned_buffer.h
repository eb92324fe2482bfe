#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace velbrook::test {

// Zero-filled heap memory with a chosen alignment, as O_DIRECT reads and
// writes need. The alignment must be a power of two.
class AlignedBuffer {
public:
    explicit AlignedBuffer(std::size_t size, std::size_t alignment = 4096);

    std::uint8_t* data() noexcept { return data_.get(); }
    const std::uint8_t* data() const noexcept { return data_.get(); }
    std::size_t size() const noexcept { return size_; }
    std::span<std::uint8_t> span() noexcept { return {data(), size_}; }
    std::span<const std::uint8_t> span() const noexcept { return {data(), size_}; }

private:
    struct Free {
        void operator()(std::uint8_t* p) const noexcept;
    };
    std::unique_ptr<std::uint8_t[], Free> data_;
    std::size_t size_;
};

}  // namespace velbrook::test
