/*
 * Builds test data in memory from a seed alone and keeps no state between calls, so equal
 * arguments give equal bytes. A 64-bit mixing function turns a word index into eight bytes, and
 * one builder cuts slices at any offset from that stream. The other builder takes the stream from
 * offset 0 and uses it twice: as incompressible data and to choose the words of its text.
 */
#include "support/file_helpers.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace velbrook::test {
namespace {

std::uint64_t splitmix64(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

}  // namespace

Bytes patternBytes(std::uint64_t seed, std::size_t size, std::uint64_t offset) {
    // Word w of the stream is splitmix64(base + w): splitmix64 is a bijection,
    // so distinct words within one stream never repeat.
    const std::uint64_t base = splitmix64(seed);
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint64_t position = offset + i;
        const std::uint64_t word = splitmix64(base + position / 8);
        // The low byte of a word comes first, whatever the host's byte order: position 13 is byte
        // 5 of word 1, taken by a shift of 40.
        out[i] = static_cast<std::uint8_t>(word >> (8 * (position % 8)));
    }
    return out;
}

Bytes mixedBytes(std::uint64_t seed, std::size_t size) {
    static constexpr const char* Words[] = {"the ", "disk ", "image ", "block ", "sector ", "of ", "and ",
                                            "boot ", "record\n", "file ", "system ", "is ", "free\n"};
    constexpr std::size_t Stretch = 65536;
    const Bytes random = patternBytes(seed, size);
    Bytes out(size, 0);
    for (std::size_t start = 0; start < size; start += Stretch) {
        const std::size_t end = std::min(size, start + Stretch);
        switch (start / Stretch % 3) {
        case 0:
            break;  // zeros
        case 1:
            for (std::size_t i = start; i < end;) {
                // Only the random byte at a word's start is used; a word that meets the stretch's
                // end is cut there.
                const std::string_view word = Words[random[i] % std::size(Words)];
                for (std::size_t k = 0; k < word.size() && i < end; ++k) out[i++] = static_cast<std::uint8_t>(word[k]);
            }
            break;
        default:
            std::copy(random.begin() + static_cast<std::ptrdiff_t>(start),
                      random.begin() + static_cast<std::ptrdiff_t>(end), out.begin() + static_cast<std::ptrdiff_t>(start));
        }
    }
    return out;
}

}  // namespace velbrook::test
