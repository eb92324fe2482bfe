#include "support/loop_device.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace velbrook::test {
namespace {

using namespace std::chrono_literals;

[[noreturn]] void throwErrno(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

std::filesystem::path sysBlock(int number) {
    return std::filesystem::path("/sys/block") / ("loop" + std::to_string(number));
}

// Reads the first line of a sysfs attribute; empty if it does not exist.
std::string readAttribute(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The node normally appears at once on devtmpfs; where /dev is static, make it.
// Returns an empty descriptor on ENXIO: the device is being detached by
// whoever took it after it was reported free.
UniqueFd openLoopNode(int number, int flags) {
    const std::filesystem::path node = "/dev/loop" + std::to_string(number);
    for (int attempt = 0;; ++attempt) {
        const int fd = ::open(node.c_str(), flags | O_CLOEXEC);
        if (fd >= 0) return UniqueFd(fd);
        if (errno == ENXIO) return UniqueFd();
        if (errno != ENOENT || attempt >= 50) throwErrno(errno, "open " + node.string());
        if (attempt == 10) {
            const std::string dev = readAttribute(sysBlock(number) / "dev");
            unsigned major = 0, minor = 0;
            if (std::sscanf(dev.c_str(), "%u:%u", &major, &minor) == 2)
                ::mknod(node.c_str(), S_IFBLK | 0660, makedev(major, minor));
        }
        std::this_thread::sleep_for(10ms);
    }
}

// True while loopN is bound to the attachment with this disk sequence.
bool stillAttached(int number, std::uint64_t diskSequence) {
    const std::filesystem::path dir = sysBlock(number);
    std::error_code ec;
    if (!std::filesystem::exists(dir / "loop", ec)) return false;
    return readAttribute(dir / "diskseq") == std::to_string(diskSequence);
}

}  // namespace

LoopDevice::LoopDevice(const std::filesystem::path& backingFile, LoopOptions options)
    : backingFile_(std::filesystem::absolute(backingFile)) {
    const int openFlags = options.readOnly ? O_RDONLY : O_RDWR;
    UniqueFd backing = UniqueFd::open(backingFile_, openFlags);
    UniqueFd control = UniqueFd::open("/dev/loop-control", O_RDWR);

    loop_config config{};
    config.fd = static_cast<std::uint32_t>(backing.get());
    config.block_size = options.sectorSize;
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
    if (options.directIo) config.info.lo_flags |= LO_FLAGS_DIRECT_IO;
    if (options.readOnly) config.info.lo_flags |= LO_FLAGS_READ_ONLY;
    if (options.partitionScan) config.info.lo_flags |= LO_FLAGS_PARTSCAN;
    std::strncpy(reinterpret_cast<char*>(config.info.lo_file_name), backingFile_.c_str(),
                 LO_NAME_SIZE - 1);

    std::minstd_rand jitter(std::random_device{}());
    for (int attempt = 0;; ++attempt) {
        const int number = ::ioctl(control.get(), LOOP_CTL_GET_FREE);
        if (number < 0) throwErrno(errno, "LOOP_CTL_GET_FREE");
        UniqueFd device = openLoopNode(number, openFlags);
        if (device && ::ioctl(device.get(), LOOP_CONFIGURE, &config) == 0) {
            number_ = number;
            fd_ = std::move(device);
            break;
        }
        const int error = device ? errno : ENXIO;
        // Someone else configured this device after we were told it was free
        // (EBUSY), or has already configured and is now detaching it (ENXIO).
        // Back off a random moment so that racers fall out of step.
        if ((error != EBUSY && error != ENXIO) || attempt >= 200)
            throwErrno(error, "LOOP_CONFIGURE /dev/loop" + std::to_string(number) + " with " +
                                  backingFile_.string());
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + jitter() % 20));
    }
    path_ = "/dev/loop" + std::to_string(number_);
    // The backing file stays open in the kernel; our descriptor is not needed.
    backing.reset();

    try {
        const std::string seq = readAttribute(sysBlock(number_) / "diskseq");
        if (seq.empty()) throw std::runtime_error("cannot read diskseq of " + path_.string());
        diskSequence_ = std::stoull(seq);
        if (options.directIo && !directIo())
            throw std::runtime_error("the kernel would not do direct I/O on " + backingFile_.string() +
                                     " for " + path_.string());
    } catch (...) {
        detach();
        throw;
    }
}

LoopDevice::~LoopDevice() { detach(); }

LoopDevice::LoopDevice(LoopDevice&& other) noexcept
    : backingFile_(std::move(other.backingFile_)),
      path_(std::move(other.path_)),
      number_(std::exchange(other.number_, -1)),
      diskSequence_(std::exchange(other.diskSequence_, 0)),
      fd_(std::move(other.fd_)) {}

LoopDevice& LoopDevice::operator=(LoopDevice&& other) noexcept {
    if (this != &other) {
        detach();
        backingFile_ = std::move(other.backingFile_);
        path_ = std::move(other.path_);
        number_ = std::exchange(other.number_, -1);
        diskSequence_ = std::exchange(other.diskSequence_, 0);
        fd_ = std::move(other.fd_);
    }
    return *this;
}

bool LoopDevice::directIo() const {
    return readAttribute(sysBlock(number_) / "loop" / "dio") == "1";
}

void LoopDevice::shrinkTo(std::uint64_t size) {
    loop_info64 info{};
    if (::ioctl(fd_.get(), LOOP_GET_STATUS64, &info) != 0) throwErrno(errno, "LOOP_GET_STATUS64 " + path_.string());
    if (size == 0) {
        // A size limit of 0 means none: start the device at the end of its file instead.
        struct stat st {};
        if (::stat(backingFile_.c_str(), &st) != 0) throwErrno(errno, "stat " + backingFile_.string());
        info.lo_offset = static_cast<std::uint64_t>(st.st_size);
    } else {
        info.lo_sizelimit = size;
    }
    if (::ioctl(fd_.get(), LOOP_SET_STATUS64, &info) != 0) throwErrno(errno, "LOOP_SET_STATUS64 " + path_.string());
}

void LoopDevice::detach() noexcept {
    if (!fd_) return;
    // Older kernels answer EBUSY while the device is still in use; newer ones
    // defer the detach to the last close instead (autoclear).
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (::ioctl(fd_.get(), LOOP_CLR_FD, 0) == 0 || errno != EBUSY) break;
        std::this_thread::sleep_for(50ms);
    }
    fd_.reset();
    // Wait until the kernel has really let go, so that whatever holds the
    // backing file (a FUSE mount, a temporary directory) can be removed.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (stillAttached(number_, diskSequence_) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    number_ = -1;
}

}  // namespace velbrook::test
