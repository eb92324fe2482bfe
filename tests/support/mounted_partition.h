#pragma once

#include "support/loop_device.h"

#include <filesystem>

namespace velbrook::test {

// The first partition of a loop device, with an ext4 file system on it, mounted. The
// partition table is written by sfdisk, the partition made known to the kernel by partx
// (a loop device does not read its own partition table), then formatted by mkfs.ext4 and
// mounted at `mountPoint`, which must exist.
//
// Unmounted and taken from the kernel again on destruction, so that the loop device can be
// detached after it: declare the MountedPartition after its LoopDevice. Throws
// std::runtime_error with the failing command's output; what was set up by then is undone.
class MountedPartition {
public:
    MountedPartition(const LoopDevice& disk, std::filesystem::path mountPoint);
    ~MountedPartition();

    MountedPartition(const MountedPartition&) = delete;
    MountedPartition& operator=(const MountedPartition&) = delete;

    // "/dev/loopNp1".
    const std::filesystem::path& node() const noexcept { return node_; }
    const std::filesystem::path& mountPoint() const noexcept { return mountPoint_; }

    // Mounts it again on the same place, read-only or for writing.
    void remount(bool readOnly);
    // Unmounts now; the partition stays known to the kernel until destruction.
    void unmount();

private:
    void release() noexcept;

    std::filesystem::path disk_;
    std::filesystem::path node_;
    std::filesystem::path mountPoint_;
    bool mounted_ = false;
};

}  // namespace velbrook::test
