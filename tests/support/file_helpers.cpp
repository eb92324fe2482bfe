#include "support/file_helpers.h"

#include "support/unique_fd.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace velbrook::test {
namespace {

std::uint64_t splitmix64(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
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

void writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    UniqueFd fd = UniqueFd::open(path, O_WRONLY | O_CREAT | O_TRUNC);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throwErrno("write " + path.string());
        done += static_cast<std::size_t>(n);
    }
}

Bytes readFile(const std::filesystem::path& path) {
    UniqueFd fd = UniqueFd::open(path, O_RDONLY);
    Bytes out;
    std::uint8_t chunk[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throwErrno("read " + path.string());
        if (n == 0) break;
        out.insert(out.end(), chunk, chunk + n);
    }
    return out;
}

Bytes readRange(const std::filesystem::path& path, std::uint64_t offset, std::size_t length) {
    UniqueFd fd = UniqueFd::open(path, O_RDONLY);
    Bytes out(length);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd.get(), out.data() + done, length - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throwErrno("pread " + path.string() + " at " + std::to_string(offset + done));
        if (n == 0)
            throw std::runtime_error(path.string() + " ends at " + std::to_string(offset + done) +
                                     ", before " + std::to_string(offset + length));
        done += static_cast<std::size_t>(n);
    }
    return out;
}

std::uint64_t blockDeviceSize(const std::filesystem::path& device) {
    UniqueFd fd = UniqueFd::open(device, O_RDONLY);
    std::uint64_t size = 0;
    if (::ioctl(fd.get(), BLKGETSIZE64, &size) != 0) throwErrno("BLKGETSIZE64 " + device.string());
    return size;
}

unsigned blockDeviceSectorSize(const std::filesystem::path& device) {
    UniqueFd fd = UniqueFd::open(device, O_RDONLY);
    int size = 0;
    if (::ioctl(fd.get(), BLKSSZGET, &size) != 0) throwErrno("BLKSSZGET " + device.string());
    return static_cast<unsigned>(size);
}

}  // namespace velbrook::test
