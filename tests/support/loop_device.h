#pragma once

#include "support/unique_fd.h"

#include <cstdint>
#include <filesystem>

namespace velbrook::test {

struct LoopOptions {
    // Have the kernel read and write the backing file with direct I/O,
    // bypassing the page cache. Attaching fails if it cannot be enabled.
    bool directIo = false;
    // Logical sector size the device reports: 512, 1024, 2048 or 4096.
    std::uint32_t sectorSize = 512;
    bool readOnly = false;
    // Have the kernel read the partition table, at attachment and whenever it is asked to
    // (BLKRRPART), and make a node for each partition ("/dev/loopNp1"). Without it a loop
    // device shows no partitions unless they are added by hand (partx).
    bool partitionScan = false;
};

// A loop block device backed by a file, attached on construction and
// detached on destruction.
//
// Attaching uses the loop-control ioctls: ask for a free device, then
// configure it in one step. When another process takes the same device in
// between (tests run in parallel), configuring fails with EBUSY and we try the
// next free one. The device is also set to clear itself when its last user
// closes it, so one left behind by a crashed test goes away with the process.
class LoopDevice {
public:
    explicit LoopDevice(const std::filesystem::path& backingFile, LoopOptions options = {});
    ~LoopDevice();

    LoopDevice(LoopDevice&& other) noexcept;
    LoopDevice& operator=(LoopDevice&& other) noexcept;
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    // "/dev/loopN".
    const std::filesystem::path& path() const noexcept { return path_; }
    // N.
    int number() const noexcept { return number_; }
    const std::filesystem::path& backingFile() const noexcept { return backingFile_; }
    // The kernel's disk sequence number for this attachment
    // (/sys/block/loopN/diskseq). It is new for every attachment, so it tells
    // this disk apart from an earlier or later one with the same name.
    std::uint64_t diskSequence() const noexcept { return diskSequence_; }
    // Whether the kernel currently does direct I/O on the backing file.
    bool directIo() const;

    // Makes the device `size` bytes long (no longer than it is) while it stays attached and
    // open, in one step that the kernel takes between requests; the backing file is left as it
    // is. With 0, the device is what a card reader is whose card was taken out.
    void shrinkTo(std::uint64_t size);

    // Detaches now and waits until the kernel has let go of the backing file.
    // Does nothing if already detached. Called by the destructor.
    void detach() noexcept;

private:
    std::filesystem::path backingFile_;
    std::filesystem::path path_;
    int number_ = -1;
    std::uint64_t diskSequence_ = 0;
    UniqueFd fd_;
};

}  // namespace velbrook::test
