/*
 * Probes the machine for what the disk tests need and returns the first obstacle as text, or an
 * empty string when there is none. The partition and faulty-disk checks both begin with the loop
 * device check, so a missing root user is reported before any missing program.
 */
#include "support/machine_support.h"

#include "support/faulty_disk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace velbrook::test {
namespace {

std::string cannotOpen(const char* path) {
    // Really opens the device instead of looking for its node, since a node can exist and still
    // refuse to open.
    const int fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    return std::string("cannot open ") + path + ": " + std::strerror(errno);
}

bool onPath(std::string_view program) {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
    while (!dirs.empty()) {
        const auto colon = dirs.find(':');
        const std::string candidate = std::string(dirs.substr(0, colon)) + "/" + std::string(program);
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        // Without a colon the substr above took the whole rest, so this was the last entry.
        // "/usr/bin:/bin" gives "/usr/bin" with the colon at 8, then "/bin", then stops here.
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    return false;
}

}  // namespace

std::string missingLoopDeviceSupport() {
    if (::geteuid() != 0) return "needs root to attach loop devices";
    return cannotOpen("/dev/loop-control");
}

std::string missingPartitionSupport() {
    if (std::string why = missingLoopDeviceSupport(); !why.empty()) return why;
    for (const char* program : {"sfdisk", "partx", "mkfs.ext4", "mount", "umount"}) {
        if (!onPath(program))
            return std::string(program) + " is not on PATH (packages fdisk, util-linux, e2fsprogs, mount)";
    }
    return {};
}

std::string missingFaultyDiskSupport() {
    if (std::string why = missingLoopDeviceSupport(); !why.empty()) return why;
    if (std::string why = cannotOpen("/dev/fuse"); !why.empty()) return why;
    if (!onPath("fusermount3")) return "fusermount3 is not on PATH (package fuse3)";
    const std::filesystem::path server = FaultyDisk::serverProgram();
    if (::access(server.c_str(), X_OK) != 0) return server.string() + " is not built";
    return {};
}

}  // namespace velbrook::test
