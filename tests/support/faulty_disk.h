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

// A block device with bad sectors.
//
// Serves the backing image through velbrook_faulty_fs, mounted on a fresh
// temporary directory, and attaches the served file as a loop device with
// direct I/O and 512-byte sectors. A read that overlaps a bad read range fails
// with `error` (EIO unless given), a write that overlaps a bad write range fails
// with it too; all other I/O goes to the backing image, which the caller keeps
// and may inspect. The loop driver passes some errors on as they are (ENODEV)
// and turns the rest into EIO.
//
// Construction returns once the device is usable. Destruction detaches the
// loop device, unmounts the file system and reaps the server, in that order.
// Set VELBROOK_FAULTY_FS_TRACE=1 in the environment to have the server log
// every request it gets to stderr.
class FaultyDisk {
public:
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
    void startServer(const std::filesystem::path& backingImage, const std::vector<ByteRange>& badReads,
                     const std::vector<ByteRange>& badWrites, int error);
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
