#pragma once

#include <string>

namespace velbrook::test {

// Each returns an empty string when this machine can run the tests that need
// it, and otherwise a reason fit to show in a skipped test's message.

// Loop devices: we are root and /dev/loop-control can be opened.
std::string missingLoopDeviceSupport();

// MountedPartition: loop devices, plus sfdisk, partx, mkfs.ext4, mount and umount.
std::string missingPartitionSupport();

// FaultyDisk: loop devices, plus /dev/fuse, fusermount3 and the built
// velbrook_faulty_fs program.
std::string missingFaultyDiskSupport();

}  // namespace velbrook::test

// Use at the start of a GoogleTest body or SetUp(): skips the test, saying
// why, when the machine lacks what it needs.
#define VELBROOK_SKIP_UNLESS_LOOP_DEVICES()                                                    \
    do {                                                                                       \
        if (const std::string velbrook_why_ = ::velbrook::test::missingLoopDeviceSupport();    \
            !velbrook_why_.empty())                                                            \
            GTEST_SKIP() << velbrook_why_;                                                     \
    } while (false)

#define VELBROOK_SKIP_UNLESS_PARTITIONS()                                                      \
    do {                                                                                       \
        if (const std::string velbrook_why_ = ::velbrook::test::missingPartitionSupport();     \
            !velbrook_why_.empty())                                                            \
            GTEST_SKIP() << velbrook_why_;                                                     \
    } while (false)

#define VELBROOK_SKIP_UNLESS_FAULTY_DISKS()                                                    \
    do {                                                                                       \
        if (const std::string velbrook_why_ = ::velbrook::test::missingFaultyDiskSupport();    \
            !velbrook_why_.empty())                                                            \
            GTEST_SKIP() << velbrook_why_;                                                     \
    } while (false)
