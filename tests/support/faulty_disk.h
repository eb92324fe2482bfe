#pragma once

#include "support/loop_device.h"
#include "support/temp_dir.h"

#include <sys/types.h>

#include <cerrno>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace velbrook::test {

// Bytes [offset, offset + length).
struct ByteRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// What is wrong with a FaultyDisk; see there. All offsets are those of the
// disk as the caller sees it. Fill in a named object and pass that: a braced
// list in the constructor call would also fit the constructor that takes bad
// read ranges.
struct FaultyDiskOptions {
    std::vector<ByteRange> badReads;
    std::vector<ByteRange> badWrites;
    // The errno that I/O touching a bad range fails with.
    int error = EIO;
    // Bytes of storage the disk really has (> 0), when fewer than it states.
    std::optional<std::uint64_t> storedSize;
    // Bytes that come back inverted from every read that covers them.
    std::vector<std::uint64_t> flippedReads;
};

// A block device with bad sectors, or one that does not keep what is written.
//
// Serves the backing image through velbrook_faulty_fs, mounted on a fresh
// temporary directory, and attaches the served file as a loop device with
// direct I/O and 512-byte sectors. A read that overlaps a bad read range fails
// with `error` (EIO unless given), a write that overlaps a bad write range fails
// with it too; all other I/O goes to the backing image, which the caller keeps
// and may inspect. The loop driver passes some errors on as they are (ENODEV)
// and turns the rest into EIO. A write that would end beyond the image fails
// with ENOSPC.
//
// Two faults show up only when written data is read back:
// - storedSize N: a counterfeit card. The device keeps the image's size, but
//   the byte at offset o is stored at o mod N of the image, so writing beyond
//   N overwrites what was written earlier, and the image's bytes from N on are
//   never read or written.
// - flippedReads: each of these bytes is read back as its inverse (XOR 0xFF);
//   writes reach the image unchanged and the image keeps the true byte.
// Bad ranges and flipped bytes apply to the offsets as requested, before
// wrapping. The device's own page cache still serves buffered reads of data
// written through it, so only a read that bypasses it (O_DIRECT) sees either
// fault.
//
// Construction returns once the device is usable. Destruction detaches the
// loop device, unmounts the file system and reaps the server, in that order.
// Set VELBROOK_FAULTY_FS_TRACE=1 in the environment to have the server log
// every request it gets to stderr.
class FaultyDisk {
public:
    FaultyDisk(const std::filesystem::path& backingImage, FaultyDiskOptions options);
    FaultyDisk(const std::filesystem::path& backingImage, std::vector<ByteRange> badReads,
               std::vector<ByteRange> badWrites = {}, int error = EIO);
    ~FaultyDisk();

    FaultyDisk(const FaultyDisk&) = delete;
    FaultyDisk& operator=(const FaultyDisk&) = delete;

    // "/dev/loopN".
    const std::filesystem::path& devicePath() const { return loop_->path(); }
    const LoopDevice& loopDevice() const { return *loop_; }
    // The file served by the FUSE file system: <mountPoint>/disk.
    std::filesystem::path servedFile() const { return mountPoint_ / "disk"; }
    const std::filesystem::path& mountPoint() const { return mountPoint_; }
    pid_t serverPid() const { return server_; }

    // The velbrook_faulty_fs executable this build uses.
    static std::filesystem::path serverProgram();

private:
    void startServer(const std::filesystem::path& backingImage, const FaultyDiskOptions& options);
    void waitUntilMounted();
    void tearDown() noexcept;

    TempDir dir_;
    std::filesystem::path mountPoint_;
    pid_t server_ = -1;
    std::optional<LoopDevice> loop_;
};

// Whether a file system is mounted exactly at this path (/proc/self/mountinfo).
bool isMountPoint(const std::filesystem::path& path);

}  // namespace velbrook::test
