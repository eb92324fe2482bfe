// Tests of LoopDevice on plain image files.
#include "support/aligned_buffer.h"
#include "support/file_helpers.h"
#include "support/loop_device.h"
#include "support/machine_support.h"
#include "support/temp_dir.h"
#include "support/unique_fd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <cerrno>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace velbrook::test {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// Asks the device itself, not sysfs, whether it is still bound to the
// attachment with this disk sequence.
bool deviceStillAttached(const std::filesystem::path& device, std::uint64_t diskSequence) {
    // Opened raw because ENXIO is an answer here, not a failure. Every other error is thrown, so a
    // node that cannot be opened is not mistaken for a detached device.
    const int raw = ::open(device.c_str(), O_RDONLY | O_CLOEXEC);
    if (raw < 0 && errno == ENXIO) return false;  // being detached, by us or a later user
    if (raw < 0) throw std::system_error(errno, std::generic_category(), "open " + device.string());
    UniqueFd fd(raw);
    loop_info64 info{};
    if (::ioctl(fd.get(), LOOP_GET_STATUS64, &info) != 0) return false;  // ENXIO: unbound
    std::uint64_t seq = 0;
    // Being bound is not enough, since another process may have been given the same number
    // meanwhile. If the test held sequence 40 and the device now reports 41, the result is false:
    // our attachment is gone.
    return ::ioctl(fd.get(), BLKGETDISKSEQ, &seq) == 0 && seq == diskSequence;
}

// Asks through the device node, a different route from the sysfs file that LoopDevice reads, so
// comparing the two numbers is a real check.
std::uint64_t diskSequenceByIoctl(const std::filesystem::path& device) {
    UniqueFd fd = UniqueFd::open(device, O_RDONLY);
    std::uint64_t seq = 0;
    if (::ioctl(fd.get(), BLKGETDISKSEQ, &seq) != 0)
        throw std::system_error(errno, std::generic_category(), "BLKGETDISKSEQ");
    return seq;
}

class LoopDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { VELBROOK_SKIP_UNLESS_LOOP_DEVICES(); }

    // The content is not kept: tests call patternBytes again with the same seed and size to get
    // the bytes they expect.
    std::filesystem::path makeImage(const std::string& name, std::size_t size, std::uint64_t seed) {
        const auto path = dir_ / name;
        writeFile(path, patternBytes(seed, size));
        return path;
    }

    // Outlives the locals of a test body, so loop devices declared there are detached before the
    // folder with their images goes away.
    TempDir dir_;
};

struct AttachCase {
    const char* name;
    // Must be a whole number of sectors, because the test expects the device to report exactly
    // this size and reads it in one O_DIRECT request. 3 MiB + 512 is 6145 sectors of 512 bytes but
    // no whole number of 4096-byte ones, hence the 2 MiB file in that case.
    std::uint64_t fileSize;
    LoopOptions options;
};

void PrintTo(const AttachCase& c, std::ostream* os) { *os << c.name; }

class LoopDeviceAttach : public LoopDeviceTest, public ::testing::WithParamInterface<AttachCase> {};

TEST_P(LoopDeviceAttach, ReportsTheFileSizeSectorSizeAndDiskSequence) {
    const AttachCase& c = GetParam();
    const auto image = makeImage("image", c.fileSize, 11);
    LoopDevice loop(image, c.options);

    EXPECT_EQ(loop.path(), "/dev/loop" + std::to_string(loop.number()));
    EXPECT_EQ(blockDeviceSize(loop.path()), c.fileSize);
    EXPECT_EQ(blockDeviceSectorSize(loop.path()), c.options.sectorSize);
    EXPECT_EQ(loop.directIo(), c.options.directIo);
    EXPECT_NE(loop.diskSequence(), 0u);
    EXPECT_EQ(loop.diskSequence(), diskSequenceByIoctl(loop.path()));

    // The device shows the file's bytes, read with O_DIRECT so that the
    // device, not a page cache, answers.
    UniqueFd fd = UniqueFd::open(loop.path(), O_RDONLY | O_DIRECT);
    AlignedBuffer buffer(c.fileSize);
    ASSERT_EQ(::pread(fd.get(), buffer.data(), buffer.size(), 0), static_cast<ssize_t>(c.fileSize));
    EXPECT_TRUE(std::ranges::equal(buffer.span(), patternBytes(11, c.fileSize)));
}

INSTANTIATE_TEST_SUITE_P(
    Options, LoopDeviceAttach,
    ::testing::Values(AttachCase{"Buffered512", 3 * kMiB + 512, {.directIo = false, .sectorSize = 512}},
                      AttachCase{"Direct512", 3 * kMiB + 512, {.directIo = true, .sectorSize = 512}},
                      AttachCase{"Direct4096", 2 * kMiB, {.directIo = true, .sectorSize = 4096}},
                      AttachCase{"ReadOnly", kMiB, {.directIo = true, .sectorSize = 512, .readOnly = true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoopDeviceTest, WritesReachTheBackingFile) {
    const auto image = makeImage("image", kMiB, 5);
    {
        // Declared before the descriptor so that it is destroyed after it: the descriptor closes,
        // the device detaches, and only then is the image read back.
        LoopDevice loop(image, {.directIo = true});
        UniqueFd fd = UniqueFd::open(loop.path(), O_RDWR | O_DIRECT);
        AlignedBuffer block(4096);
        const Bytes data = patternBytes(99, block.size());
        std::ranges::copy(data, block.data());
        ASSERT_EQ(::pwrite(fd.get(), block.data(), block.size(), 8192), 4096);
    }
    Bytes expected = patternBytes(5, kMiB);
    const Bytes data = patternBytes(99, 4096);
    std::ranges::copy(data, expected.begin() + 8192);
    EXPECT_EQ(readFile(image), expected);
}

TEST_F(LoopDeviceTest, ReadOnlyDeviceRefusesWrites) {
    const auto image = makeImage("image", kMiB, 5);
    {
        LoopDevice loop(image, {.readOnly = true});
        int readOnly = 0;
        UniqueFd reader = UniqueFd::open(loop.path(), O_RDONLY);
        ASSERT_EQ(::ioctl(reader.get(), BLKROGET, &readOnly), 0);
        EXPECT_EQ(readOnly, 1);

        // Depending on the kernel, opening for writing fails, or the write does.
        const int fd = ::open(loop.path().c_str(), O_RDWR | O_DIRECT | O_CLOEXEC);
        if (fd < 0) {
            EXPECT_TRUE(errno == EROFS || errno == EACCES) << "errno " << errno;
        } else {
            UniqueFd writer(fd);
            // One full sector from an aligned buffer, so that the refusal cannot come from the
            // alignment rules of O_DIRECT.
            AlignedBuffer sector(512);
            EXPECT_EQ(::pwrite(writer.get(), sector.data(), sector.size(), 0), -1);
            EXPECT_EQ(errno, EPERM);
        }
    }
    EXPECT_EQ(readFile(image), patternBytes(5, kMiB));
}

TEST_F(LoopDeviceTest, DestructorDetachesAndTheNextAttachmentGetsAHigherDiskSequence) {
    const auto image = makeImage("image", kMiB, 5);
    std::filesystem::path firstPath;
    std::uint64_t firstSequence = 0;
    {
        LoopDevice loop(image);
        firstPath = loop.path();
        firstSequence = loop.diskSequence();
        // Shows that the check can say yes for this attachment, which gives the no after the scope
        // its meaning.
        ASSERT_TRUE(deviceStillAttached(firstPath, firstSequence));
    }
    EXPECT_FALSE(deviceStillAttached(firstPath, firstSequence));

    LoopDevice again(image);
    EXPECT_GT(again.diskSequence(), firstSequence);
}

TEST_F(LoopDeviceTest, MovingKeepsOneAttachmentAndDetachesItOnce) {
    const auto image = makeImage("image", kMiB, 5);
    // The optional lets the moved-from object be destroyed early, while its successor still lives.
    // The path is copied out first because the move takes it away.
    std::optional<LoopDevice> first(std::in_place, image);
    const auto path = first->path();
    const auto sequence = first->diskSequence();

    LoopDevice moved(std::move(*first));
    first.reset();  // the moved-from object must not detach
    EXPECT_TRUE(deviceStillAttached(path, sequence));
    EXPECT_EQ(moved.path(), path);

    moved.detach();
    EXPECT_FALSE(deviceStillAttached(path, sequence));
}

// Threads race for the same free device number; every one must end up with
// its own device, not an error and not a neighbour's.
TEST_F(LoopDeviceTest, SimultaneousAttachesGetDistinctDevices) {
    constexpr int kThreads = 8;
    std::vector<std::filesystem::path> images;
    // The sizes differ so that a device's size tells whose file it shows: 1049088 bytes for thread
    // 0, up to 1052672 for thread 7.
    for (int i = 0; i < kThreads; ++i)
        images.push_back(makeImage("image" + std::to_string(i), kMiB + 512 * (i + 1), i));

    // Sized up front so that each thread writes just its own slot and needs no lock; pointers,
    // because a LoopDevice cannot be default-constructed.
    std::vector<std::unique_ptr<LoopDevice>> loops(kThreads);
    std::vector<std::string> errors(kThreads);
    std::barrier start(kThreads);
    {
        // The jthreads join at the end of this scope, so the slots are read only after all threads
        // have finished.
        std::vector<std::jthread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                try {
                    loops[i] = std::make_unique<LoopDevice>(images[i]);
                } catch (const std::exception& e) {
                    // An exception leaving a thread function would end the whole process, so its
                    // text is kept for the main thread to check.
                    errors[i] = e.what();
                }
            });
    }
    std::set<std::filesystem::path> paths;
    for (int i = 0; i < kThreads; ++i) {
        // Stops the test before the dereference below, as a failed attachment leaves its slot
        // null.
        ASSERT_EQ(errors[i], "") << "thread " << i;
        paths.insert(loops[i]->path());
        // Each device is backed by the file its thread asked for.
        EXPECT_EQ(blockDeviceSize(loops[i]->path()), kMiB + 512 * (i + 1)) << loops[i]->path();
    }
    EXPECT_EQ(paths.size(), static_cast<std::size_t>(kThreads));
}

}  // namespace
}  // namespace velbrook::test
