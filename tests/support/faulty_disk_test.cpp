// FaultyDisk must fail exactly the I/O that touches a bad range and pass
// everything else through unchanged: other tests rely on that to tell the
// program's handling of bad sectors from quirks of the fixture.
#include "support/aligned_buffer.h"
#include "support/faulty_disk.h"
#include "support/file_helpers.h"
#include "support/machine_support.h"
#include "support/temp_dir.h"
#include "support/unique_fd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace velbrook::test {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kSector = 512;
constexpr std::uint64_t kSeed = 2024;
constexpr std::uint64_t kDiskSize = 4 * kMiB + kSector;
// One sector in the middle of the second MiB, deliberately not 4 KiB aligned.
constexpr std::uint64_t kBadSector = kMiB + 1021 * kSector;
// The very last sector of the disk.
constexpr std::uint64_t kLastSector = kDiskSize - kSector;
// A single bad byte inside the sector at kMiB + 100 * 512.
constexpr std::uint64_t kBadByte = kMiB + 100 * kSector + 37;
constexpr std::uint64_t kBadByteSector = kBadByte / kSector * kSector;

struct IoResult {
    ssize_t bytes;
    int error;  // errno when bytes < 0
};

IoResult readAt(int fd, AlignedBuffer& buffer, std::uint64_t offset) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
    return {n, n < 0 ? errno : 0};
}

IoResult writeAt(int fd, const AlignedBuffer& buffer, std::uint64_t offset) {
    const ssize_t n = ::pwrite(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
    return {n, n < 0 ? errno : 0};
}

// One read and whether it must fail with EIO; otherwise it must return all of
// its bytes, equal to the image's.
struct ReadCase {
    const char* what;
    std::uint64_t offset;
    std::size_t length;
    bool failsWithEio;
};

class FaultyDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        VELBROOK_SKIP_UNLESS_FAULTY_DISKS();
        writeFile(image_, patternBytes(kSeed, kDiskSize));
    }

    FaultyDisk& startDisk(std::vector<ByteRange> badWrites = {}) {
        disk_.emplace(image_,
                      std::vector<ByteRange>{{kBadSector, kSector}, {kLastSector, kSector}, {kBadByte, 1}},
                      std::move(badWrites));
        return *disk_;
    }

    // Runs each read on its own descriptor and checks its outcome.
    static void expectReads(const std::filesystem::path& path, int flags, const std::vector<ReadCase>& cases) {
        for (const ReadCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ": " + std::to_string(c.length) + " bytes at " +
                         std::to_string(c.offset));
            UniqueFd fd = UniqueFd::open(path, flags);
            AlignedBuffer buffer(c.length);
            const IoResult r = readAt(fd.get(), buffer, c.offset);
            if (c.failsWithEio) {
                EXPECT_EQ(r.bytes, -1);
                EXPECT_EQ(r.error, EIO);
            } else {
                ASSERT_EQ(r.bytes, static_cast<ssize_t>(c.length)) << "errno " << r.error;
                EXPECT_TRUE(std::ranges::equal(buffer.span(), patternBytes(kSeed, c.length, c.offset)));
            }
        }
    }

    TempDir dir_;
    std::filesystem::path image_ = dir_ / "image";
    std::optional<FaultyDisk> disk_;
};

TEST_F(FaultyDiskTest, DeviceHasTheImageSizeAnd512ByteSectorsWithDirectIo) {
    const FaultyDisk& disk = startDisk();
    EXPECT_EQ(blockDeviceSize(disk.devicePath()), kDiskSize);
    EXPECT_EQ(blockDeviceSectorSize(disk.devicePath()), kSector);
    EXPECT_TRUE(disk.loopDevice().directIo());
    EXPECT_EQ(std::filesystem::file_size(disk.servedFile()), kDiskSize);
}

TEST_F(FaultyDiskTest, DirectReadsOfWholeBlocksFailExactlyWhereABlockHoldsABadSector) {
    const FaultyDisk& disk = startDisk();
    expectReads(disk.devicePath(), O_RDONLY | O_DIRECT,
                {
                    {"first MiB", 0, kMiB, false},
                    {"second MiB, holds bad sectors", kMiB, kMiB, true},
                    {"third MiB", 2 * kMiB, kMiB, false},
                    {"fourth MiB, just before the bad last sector", 3 * kMiB, kMiB, false},
                    {"bad last sector", kLastSector, kSector, true},
                });
}

TEST_F(FaultyDiskTest, DirectReadsAroundABadSectorFailOnlyIfTheyTouchIt) {
    const FaultyDisk& disk = startDisk();
    constexpr std::uint64_t page = kBadSector / 4096 * 4096;
    expectReads(disk.devicePath(), O_RDONLY | O_DIRECT,
                {
                    {"sector before", kBadSector - kSector, kSector, false},
                    {"bad sector", kBadSector, kSector, true},
                    {"sector after", kBadSector + kSector, kSector, false},
                    {"ends in the bad sector", kBadSector - kSector, 2 * kSector, true},
                    {"starts in the bad sector", kBadSector, 2 * kSector, true},
                    {"4 KiB page holding it", page, 4096, true},
                    {"4 KiB page before", page - 4096, 4096, false},
                    {"sector holding a single bad byte", kBadByteSector, kSector, true},
                    {"sector after the bad byte", kBadByteSector + kSector, kSector, false},
                    {"sector before the bad last one", kLastSector - kSector, kSector, false},
                });
}

// The served file itself, read through FUSE without the loop device, fails
// with byte precision: the fixture never widens a bad range.
TEST_F(FaultyDiskTest, ServedFileFailsReadsThatOverlapABadRangeByEvenOneByte) {
    const FaultyDisk& disk = startDisk();
    expectReads(disk.servedFile(), O_RDONLY,
                {
                    {"byte before", kBadSector - 1, 1, false},
                    {"first bad byte", kBadSector, 1, true},
                    {"last bad byte", kBadSector + kSector - 1, 1, true},
                    {"byte after", kBadSector + kSector, 1, false},
                    {"ends one byte in", kBadSector - 100, 101, true},
                    {"ends just before", kBadSector - 100, 100, false},
                    {"the single bad byte", kBadByte, 1, true},
                    {"bytes around the single bad byte", kBadByte - 1, 3, true},
                    {"byte before the single bad byte", kBadByte - 1, 1, false},
                    {"byte after the single bad byte", kBadByte + 1, 1, false},
                });
}

// Buffered reads go through the block device's page cache with read-ahead.
// Read-ahead that runs into a bad sector does not spoil the block next to it:
// on a fresh device each neighbouring block reads back whole and correct.
TEST_F(FaultyDiskTest, BufferedReadsOfBlocksNextToBadOnesSucceed) {
    for (const std::uint64_t offset : {0 * kMiB, 2 * kMiB, 3 * kMiB}) {
        SCOPED_TRACE("MiB at " + std::to_string(offset));
        const FaultyDisk disk(image_, {{kBadSector, kSector}, {kLastSector, kSector}});
        EXPECT_EQ(readRange(disk.devicePath(), offset, kMiB), patternBytes(kSeed, kMiB, offset));
    }
}

// A buffered read of a block holding a bad sector may fail or come back
// short, but it never returns bytes at or beyond the bad sector, and the
// bytes it does return are right.
TEST_F(FaultyDiskTest, BufferedReadOfABadBlockStopsBeforeTheBadSector) {
    const FaultyDisk& disk = startDisk();
    UniqueFd fd = UniqueFd::open(disk.devicePath(), O_RDONLY);
    AlignedBuffer block(kMiB);
    const IoResult r = readAt(fd.get(), block, kMiB);
    if (r.bytes < 0) {
        EXPECT_EQ(r.error, EIO);
    } else {
        EXPECT_LE(static_cast<std::uint64_t>(r.bytes), kBadByteSector - kMiB);
        EXPECT_TRUE(std::ranges::equal(block.span().first(static_cast<std::size_t>(r.bytes)),
                                       patternBytes(kSeed, static_cast<std::size_t>(r.bytes), kMiB)));
    }

    AlignedBuffer last(kSector);
    const IoResult l = readAt(fd.get(), last, kLastSector);
    EXPECT_EQ(l.bytes, -1);
    EXPECT_EQ(l.error, EIO);
}

TEST_F(FaultyDiskTest, DirectWritesFailOnlyOverABadWriteRange) {
    constexpr std::uint64_t kBadWrite = 2 * kMiB + 8 * 4096 + kSector;
    const FaultyDisk& disk = startDisk({{kBadWrite, kSector}});
    UniqueFd fd = UniqueFd::open(disk.devicePath(), O_RDWR | O_DIRECT);

    AlignedBuffer page(4096);
    std::ranges::copy(patternBytes(77, page.size()), page.data());
    const IoResult overBad = writeAt(fd.get(), page, kBadWrite - kSector);
    EXPECT_EQ(overBad.bytes, -1);
    EXPECT_EQ(overBad.error, EIO);

    AlignedBuffer sector(kSector);
    std::ranges::copy(patternBytes(78, kSector), sector.data());
    const IoResult before = writeAt(fd.get(), sector, kBadWrite - kSector);
    EXPECT_EQ(before.bytes, static_cast<ssize_t>(kSector));
    const IoResult after = writeAt(fd.get(), sector, kBadWrite + kSector);
    EXPECT_EQ(after.bytes, static_cast<ssize_t>(kSector));

    // The good writes reached the image; the bad-write sector kept its old
    // bytes and still reads fine, since only writing it fails.
    EXPECT_EQ(readRange(image_, kBadWrite - kSector, kSector), patternBytes(78, kSector));
    EXPECT_EQ(readRange(image_, kBadWrite + kSector, kSector), patternBytes(78, kSector));
    EXPECT_EQ(readRange(image_, kBadWrite, kSector), patternBytes(kSeed, kSector, kBadWrite));
    expectReads(disk.devicePath(), O_RDONLY | O_DIRECT, {{"bad-write sector", kBadWrite, kSector, false}});
}

TEST_F(FaultyDiskTest, DestructionLeavesNoMountLoopDeviceOrServer) {
    std::filesystem::path mountPoint, device;
    std::uint64_t sequence = 0;
    pid_t server = -1;
    {
        const FaultyDisk& disk = startDisk();
        mountPoint = disk.mountPoint();
        device = disk.devicePath();
        sequence = disk.loopDevice().diskSequence();
        server = disk.serverPid();
        ASSERT_TRUE(isMountPoint(mountPoint));
        disk_.reset();
    }
    EXPECT_FALSE(isMountPoint(mountPoint));
    EXPECT_FALSE(std::filesystem::exists(mountPoint));
    EXPECT_EQ(::kill(server, 0), -1) << "server process " << server << " is still there";
    EXPECT_EQ(errno, ESRCH);
    // The loop device is unbound, or already bound again for someone else
    // (opening fails with ENXIO while that someone detaches it).
    std::uint64_t now = 0;
    UniqueFd fd(::open(device.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        ASSERT_EQ(errno, ENXIO);
    }
    const bool sameAttachment = fd && ::ioctl(fd.get(), BLKGETDISKSEQ, &now) == 0 && now == sequence;
    EXPECT_FALSE(sameAttachment);
}

// The server refuses ranges it cannot read rather than ignoring them.
TEST(FaultyFsOptions, MalformedRangesAreRejected) {
    const std::string program = FaultyDisk::serverProgram().string();
    if (::access(program.c_str(), X_OK) != 0) GTEST_SKIP() << program << " is not built";
    for (const char* range : {"4096", "4096+0", "+512", "x+512", "4096+512x", "-1+512", "4096+",
                              "18446744073709551615+2"}) {
        SCOPED_TRACE(range);
        std::vector<std::string> args{program, "--backing=/dev/null", std::string("--bad-read=") + range,
                                      "/nonexistent-mount-point"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid;
        ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
    }
}

}  // namespace
}  // namespace velbrook::test
