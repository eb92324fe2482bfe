/*
 * Holds a descriptor in fd_, where a negative value means none. Moves go through release(), which
 * leaves -1 behind, so one descriptor is not closed by two owners; reset() closes the old one
 * before it stores the new.
 */
#include "support/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace velbrook::test {

UniqueFd::~UniqueFd() { reset(); }

UniqueFd::UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

UniqueFd UniqueFd::open(const std::filesystem::path& path, int flags, mode_t mode) {
    int fd;
    // A signal can interrupt open before it finishes; only that failure is tried again.
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + path.string());
    return UniqueFd(fd);
}

int UniqueFd::release() noexcept { return std::exchange(fd_, -1); }

void UniqueFd::reset(int fd) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

}  // namespace velbrook::test
