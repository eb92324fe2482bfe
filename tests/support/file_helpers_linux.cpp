// Files and block devices through the POSIX calls, so a block device reads up to its end and a
// failed read carries errno.
#include "support/file_helpers.h"

#include "support/unique_fd.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

namespace velbrook::test {
namespace {

// errno values are POSIX codes, so they go with generic_category and a test can compare the
// exception's code with std::errc.
[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

void writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    UniqueFd fd = UniqueFd::open(path, O_WRONLY | O_CREAT | O_TRUNC);
    std::size_t done = 0;
    // write may take fewer bytes than asked, so each turn resumes at done. An empty span skips the
    // loop and leaves an empty file.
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
    // The end is where read returns 0, not st_size, which is 0 for a block device.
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
        // pread takes its position as an argument, so a short read needs no seek: if 4096 bytes at
        // 1048576 yield 1024, the next call asks for 3072 at 1049600.
        const ssize_t n = ::pread(fd.get(), out.data() + done, length - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throwErrno("pread " + path.string() + " at " + std::to_string(offset + done));
        // Without this exit the loop would spin at the end of the file, because done would stop
        // growing.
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
    // The kernel stores a 64-bit byte count through the pointer, so the variable must be that
    // wide.
    if (::ioctl(fd.get(), BLKGETSIZE64, &size) != 0) throwErrno("BLKGETSIZE64 " + device.string());
    return size;
}

unsigned blockDeviceSectorSize(const std::filesystem::path& device) {
    UniqueFd fd = UniqueFd::open(device, O_RDONLY);
    // BLKSSZGET fills an int, hence the signed variable and the cast on return.
    int size = 0;
    if (::ioctl(fd.get(), BLKSSZGET, &size) != 0) throwErrno("BLKSSZGET " + device.string());
    return static_cast<unsigned>(size);
}

// Every descriptor of the process is compared by what it reaches: the device for a block
// device, the file (device and inode) for anything else.
bool openInThisProcess(const std::filesystem::path& path) {
    struct stat wanted {};
    if (::stat(path.c_str(), &wanted) != 0) return false;
    const bool device = S_ISBLK(wanted.st_mode);
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        struct stat held {};
        // The entries are links and stat follows them to what is open. One that cannot be examined
        // is skipped so that the search goes on.
        if (::stat(entry.path().c_str(), &held) != 0) continue;
        // For a block device st_dev and st_ino identify only the node in /dev; st_rdev names the
        // device behind it, so a second node for the same disk matches too.
        if (device ? S_ISBLK(held.st_mode) && held.st_rdev == wanted.st_rdev
                   : held.st_dev == wanted.st_dev && held.st_ino == wanted.st_ino)
            return true;
    }
    return false;
}

}  // namespace velbrook::test
