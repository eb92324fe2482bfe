// FaultyDisk must fail exactly the I/O that touches a bad range and pass
// everything else through unchanged: other tests rely on that to tell the
// program's handling of bad sectors from quirks of the fixture. Likewise a
// disk with less storage than it states, or with a byte that reads back
// wrong, must get exactly those bytes wrong and no others.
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
#include <functional>
#include <optional>
#include <span>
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
// Storage of a counterfeit disk: a quarter of what it states.
constexpr std::uint64_t kStoredSize = kMiB;
// Two bytes that read back inverted, in different sectors of one 4 KiB page of
// the third MiB.
constexpr std::uint64_t kFlippedByte = 2 * kMiB + 3 * kSector + 17;
constexpr std::uint64_t kFlippedByte2 = 2 * kMiB + 5 * kSector + 400;
constexpr std::uint64_t kFlippedPage = kFlippedByte / 4096 * 4096;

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

AlignedBuffer alignedCopy(const Bytes& bytes) {
    AlignedBuffer buffer(bytes.size());
    std::ranges::copy(bytes, buffer.data());
    return buffer;
}

// What a read of `length` bytes at `offset` should return.
using Contents = std::function<Bytes(std::uint64_t offset, std::size_t length)>;

Bytes imageBytes(std::uint64_t offset, std::size_t length) { return patternBytes(kSeed, length, offset); }

// A disk whose storage is `stored`, repeated over its whole size.
Contents wrappedOnto(Bytes stored) {
    return [stored = std::move(stored)](std::uint64_t offset, std::size_t length) {
        Bytes out(length);
        for (std::size_t i = 0; i < length; ++i) out[i] = stored[(offset + i) % stored.size()];
        return out;
    };
}

// `bytes`, read from `offset`, with each of `flipped` that it holds inverted.
Bytes withFlips(Bytes bytes, std::uint64_t offset, const std::vector<std::uint64_t>& flipped) {
    for (const std::uint64_t at : flipped)
        if (at >= offset && at - offset < bytes.size()) bytes[at - offset] ^= 0xFF;
    return bytes;
}

FaultyDiskOptions storedSize(std::uint64_t size) {
    FaultyDiskOptions options;
    options.storedSize = size;
    return options;
}

FaultyDiskOptions flippedReads(std::vector<std::uint64_t> offsets) {
    FaultyDiskOptions options;
    options.flippedReads = std::move(offsets);
    return options;
}

// `options` with the bad sectors most tests use.
FaultyDiskOptions standardBadReads(FaultyDiskOptions options = {}) {
    options.badReads = {{kBadSector, kSector}, {kLastSector, kSector}, {kBadByte, 1}};
    return options;
}

// One read and whether it must fail with EIO; otherwise it must return all of
// its bytes, equal to what the disk holds there (the image's, unless told).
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
        FaultyDiskOptions options = standardBadReads();
        options.badWrites = std::move(badWrites);
        return startDiskWith(std::move(options));
    }

    FaultyDisk& startDiskWith(FaultyDiskOptions options) {
        disk_.emplace(image_, std::move(options));
        return *disk_;
    }

    // Runs each read on its own descriptor and checks its outcome against what
    // the disk holds.
    static void expectReads(const std::filesystem::path& path, int flags, const std::vector<ReadCase>& cases,
                            const Contents& holds = imageBytes) {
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
                EXPECT_TRUE(std::ranges::equal(buffer.span(), holds(c.offset, c.length)));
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

// A counterfeit card: what is written beyond its real storage lands on what
// was written before, and reading either place gives the later write.
TEST_F(FaultyDiskTest, StoredSizeWrapsWritesOntoTheSameStorage) {
    const FaultyDisk& disk = startDiskWith(storedSize(kStoredSize));
    EXPECT_EQ(blockDeviceSize(disk.devicePath()), kDiskSize);
    UniqueFd fd = UniqueFd::open(disk.devicePath(), O_RDWR | O_DIRECT);
    const Bytes first = patternBytes(101, kMiB);
    const Bytes later = patternBytes(102, kMiB);
    EXPECT_EQ(writeAt(fd.get(), alignedCopy(first), 0).bytes, static_cast<ssize_t>(kMiB));
    EXPECT_EQ(writeAt(fd.get(), alignedCopy(later), 2 * kMiB).bytes, static_cast<ssize_t>(kMiB));

    // Every MiB of the disk, and the sector past the last whole one, shows
    // the one MiB of storage.
    expectReads(disk.devicePath(), O_RDONLY | O_DIRECT,
                {
                    {"first MiB, written first", 0, kMiB, false},
                    {"second MiB, never written", kMiB, kMiB, false},
                    {"third MiB, written later", 2 * kMiB, kMiB, false},
                    {"fourth MiB", 3 * kMiB, kMiB, false},
                    {"last sector", kLastSector, kSector, false},
                },
                wrappedOnto(later));

    // The image holds the later write in its first MiB; the rest of it is
    // storage the card does not have, so it was left alone.
    EXPECT_EQ(std::filesystem::file_size(image_), kDiskSize);
    EXPECT_EQ(readRange(image_, 0, kMiB), later);
    EXPECT_EQ(readRange(image_, kMiB, kDiskSize - kMiB), patternBytes(kSeed, kDiskSize - kMiB, kMiB));
}

// Reads that cross a multiple of the stored size come back in the right
// pieces, and bad ranges stay where they were asked for, not where the
// storage is.
TEST_F(FaultyDiskTest, StoredSizeSplitsReadsAtTheWrapAndKeepsBadRangesWhereAsked) {
    const FaultyDisk& disk = startDiskWith(standardBadReads(storedSize(kStoredSize)));
    const Contents wrapped = wrappedOnto(patternBytes(kSeed, kStoredSize));
    expectReads(disk.devicePath(), O_RDONLY | O_DIRECT,
                {
                    {"4 KiB page across the first wrap", kMiB - 2048, 4096, false},
                    {"two sectors across the third wrap", 3 * kMiB - kSector, 2 * kSector, false},
                    {"MiB from the middle of the third to the middle of the fourth",
                     2 * kMiB + kMiB / 2, kMiB, false},
                    {"first MiB, stored where the second's bad sectors are", 0, kMiB, false},
                    {"bad sector", kBadSector, kSector, true},
                    {"sector before the bad last one, stored at the end", kLastSector - kSector, kSector,
                     false},
                    {"bad last sector", kLastSector, kSector, true},
                },
                wrapped);
    // The served file, with byte precision: the kernel passes these on as
    // they are, so each crossing reaches the server inside one request.
    expectReads(disk.servedFile(), O_RDONLY,
                {
                    {"one byte on each side of the first wrap", kMiB - 1, 2, false},
                    {"ends at the second wrap", 2 * kMiB - 100, 100, false},
                    {"starts at the second wrap", 2 * kMiB, 100, false},
                    {"crosses two wraps", 2 * kMiB - 10, kMiB + 20, false},
                },
                wrapped);
}

// Writes are split at the wrap like reads; the disk still ends where it
// says, for writes and reads alike, though its storage would wrap on.
TEST_F(FaultyDiskTest, StoredSizeSplitsWritesAtTheWrapAndStopsAtTheEnd) {
    constexpr std::uint64_t kBadWrite = 3 * kMiB + 8 * kSector;
    FaultyDiskOptions options = storedSize(kStoredSize);
    options.badWrites = {{kBadWrite, kSector}};
    const FaultyDisk& disk = startDiskWith(std::move(options));
    Bytes expected = patternBytes(kSeed, kDiskSize);
    UniqueFd fd = UniqueFd::open(disk.servedFile(), O_WRONLY);

    // Across the second wrap: the first 100 bytes end the storage, the other
    // 100 begin it.
    const Bytes across = patternBytes(103, 200);
    AlignedBuffer buffer = alignedCopy(across);
    ASSERT_EQ(writeAt(fd.get(), buffer, 2 * kMiB - 100).bytes, 200);
    std::ranges::copy(across.begin(), across.begin() + 100, expected.begin() + kMiB - 100);
    std::ranges::copy(across.begin() + 100, across.end(), expected.begin());

    // Past the end of the disk: refused whole, though storage would wrap.
    const IoResult pastEnd = writeAt(fd.get(), buffer, kDiskSize - 100);
    EXPECT_EQ(pastEnd.bytes, -1);
    EXPECT_EQ(pastEnd.error, ENOSPC);

    // The bad write range is where it was asked for: writing the same
    // storage through the first MiB works.
    AlignedBuffer sector = alignedCopy(patternBytes(104, kSector));
    const IoResult bad = writeAt(fd.get(), sector, kBadWrite);
    EXPECT_EQ(bad.bytes, -1);
    EXPECT_EQ(bad.error, EIO);
    EXPECT_EQ(writeAt(fd.get(), sector, kBadWrite % kStoredSize).bytes, static_cast<ssize_t>(kSector));
    std::ranges::copy(sector.span(), expected.begin() + kBadWrite % kStoredSize);

    EXPECT_EQ(readFile(image_), expected);

    UniqueFd reader = UniqueFd::open(disk.servedFile(), O_RDONLY);
    AlignedBuffer tail(20);
    const IoResult r = readAt(reader.get(), tail, kDiskSize - 10);
    ASSERT_EQ(r.bytes, 10) << "errno " << r.error;
    const std::size_t storedAt = (kDiskSize - 10) % kStoredSize;
    EXPECT_TRUE(std::ranges::equal(tail.span().first(10), std::span(expected).subspan(storedAt, 10)));
}

TEST_F(FaultyDiskTest, FlippedBytesComeBackInvertedFromEveryReadThatCoversThem) {
    const std::vector<std::uint64_t> flipped{kFlippedByte, kFlippedByte2};
    const FaultyDisk& disk = startDiskWith(flippedReads(flipped));
    const Contents holds = [&](std::uint64_t offset, std::size_t length) {
        return withFlips(imageBytes(offset, length), offset, flipped);
    };
    constexpr std::uint64_t sector = kFlippedByte / kSector * kSector;
    expectReads(disk.devicePath(), O_RDONLY | O_DIRECT,
                {
                    {"sector holding the first", sector, kSector, false},
                    {"sector holding the first, again", sector, kSector, false},
                    {"4 KiB page holding both", kFlippedPage, 4096, false},
                    {"MiB holding both", 2 * kMiB, kMiB, false},
                    {"sector before", sector - kSector, kSector, false},
                    {"sector after", sector + kSector, kSector, false},
                },
                holds);
    expectReads(disk.servedFile(), O_RDONLY,
                {
                    {"the byte itself", kFlippedByte, 1, false},
                    {"ends at it", kFlippedByte - 10, 11, false},
                    {"starts at it", kFlippedByte, 10, false},
                    {"byte before", kFlippedByte - 1, 1, false},
                    {"byte after", kFlippedByte + 1, 1, false},
                },
                holds);
    // The reads above were checked against inverted bytes, not the image's;
    // the image itself keeps the true ones.
    ASSERT_NE(holds(kFlippedPage, 4096), imageBytes(kFlippedPage, 4096));
    EXPECT_EQ(readFile(image_), patternBytes(kSeed, kDiskSize));
}

// Data written past the page cache reaches the image whole, yet reads back
// with the flipped byte wrong: what a verifying read-back must catch.
TEST_F(FaultyDiskTest, FlippedByteSpoilsTheReadBackOfADirectWrite) {
    const FaultyDisk& disk = startDiskWith(flippedReads({kFlippedByte}));
    UniqueFd fd = UniqueFd::open(disk.devicePath(), O_RDWR | O_DIRECT);
    const Bytes written = patternBytes(105, 4096);
    ASSERT_EQ(writeAt(fd.get(), alignedCopy(written), kFlippedPage).bytes, 4096);
    EXPECT_EQ(readRange(image_, kFlippedPage, 4096), written);

    AlignedBuffer back(4096);
    ASSERT_EQ(readAt(fd.get(), back, kFlippedPage).bytes, 4096);
    const std::size_t at = kFlippedByte - kFlippedPage;
    EXPECT_EQ(back.data()[at], static_cast<std::uint8_t>(written[at] ^ 0xFF));
    back.data()[at] ^= 0xFF;
    EXPECT_TRUE(std::ranges::equal(back.span(), written));
}

// A buffered write, even when synced, stays in the device's page cache, and a
// buffered read of it is served from there: only a read with O_DIRECT gets
// what the disk gives back. This is why a read-back must bypass the cache.
TEST_F(FaultyDiskTest, BufferedReadBackSeesThePageCacheAndDirectReadBackTheDisk) {
    struct Write {
        std::uint64_t offset;
        Bytes bytes;
    };
    struct ReadBackCase {
        const char* what;
        FaultyDiskOptions options;
        std::vector<Write> writes;
        ByteRange readBack;
        Bytes buffered;  // what was written there
        Bytes direct;    // what the disk gives back
    };
    const std::vector<ReadBackCase> cases{
        {"counterfeit: the third MiB is stored over the first",
         storedSize(kStoredSize),
         {{0, patternBytes(106, kMiB)}, {2 * kMiB, patternBytes(107, kMiB)}},
         {0, kMiB},
         patternBytes(106, kMiB),
         patternBytes(107, kMiB)},
        {"a byte that reads back inverted",
         flippedReads({kFlippedByte}),
         {{kFlippedPage, patternBytes(108, 4096)}},
         {kFlippedPage, 4096},
         patternBytes(108, 4096),
         withFlips(patternBytes(108, 4096), kFlippedPage, {kFlippedByte})},
    };
    for (const ReadBackCase& c : cases) {
        SCOPED_TRACE(c.what);
        const FaultyDisk& disk = startDiskWith(c.options);
        {
            UniqueFd fd = UniqueFd::open(disk.devicePath(), O_RDWR);
            for (const Write& w : c.writes)
                ASSERT_EQ(::pwrite(fd.get(), w.bytes.data(), w.bytes.size(), static_cast<off_t>(w.offset)),
                          static_cast<ssize_t>(w.bytes.size()));
            ASSERT_EQ(::fsync(fd.get()), 0);
        }
        EXPECT_EQ(readRange(disk.devicePath(), c.readBack.offset, c.readBack.length), c.buffered);
        {
            UniqueFd direct = UniqueFd::open(disk.devicePath(), O_RDONLY | O_DIRECT);
            AlignedBuffer back(c.readBack.length);
            ASSERT_EQ(readAt(direct.get(), back, c.readBack.offset).bytes, static_cast<ssize_t>(back.size()));
            EXPECT_TRUE(std::ranges::equal(back.span(), c.direct));
        }
        disk_.reset();
        writeFile(image_, patternBytes(kSeed, kDiskSize));
    }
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

// The server refuses options it cannot read rather than ignoring them.
TEST(FaultyFsOptions, MalformedOptionsAreRejected) {
    const std::string program = FaultyDisk::serverProgram().string();
    if (::access(program.c_str(), X_OK) != 0) GTEST_SKIP() << program << " is not built";
    std::vector<std::string> options;
    for (const char* range : {"4096", "4096+0", "+512", "x+512", "4096+512x", "-1+512", "4096+",
                              "18446744073709551615+2"})
        options.push_back(std::string("--bad-read=") + range);
    for (const char* size : {"", "0", "-1", "1x", "4096+512"})
        options.push_back(std::string("--stored-size=") + size);
    for (const char* offset : {"", "-1", "x", "4096+1", "4096 "})
        options.push_back(std::string("--flip-read=") + offset);
    for (const std::string& option : options) {
        SCOPED_TRACE(option);
        std::vector<std::string> args{program, "--backing=/dev/null", option, "/nonexistent-mount-point"};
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
