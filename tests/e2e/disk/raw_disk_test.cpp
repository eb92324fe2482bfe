// Raw disk access on real loop devices: naming, opening rules, size, first sector, reads that
// stay exact next to bad sectors, and telling a disk that is gone from one with a bad sector.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/system/raw_disk.h"
#include "support/faulty_disk.h"
#include "support/file_helpers.h"
#include "support/loop_device.h"
#include "support/machine_support.h"
#include "support/temp_dir.h"
#include "engine/base/text_encoding.h"

namespace velbrook {
namespace {
namespace fs = std::filesystem;

std::wstring Wide(const fs::path& p) { return WideFromUtf8(p.string()); }
std::wstring DrivePathOf(const test::LoopDevice& loop) {
  return L"\\\\.\\PhysicalDrive" + std::to_wstring(loop.diskSequence());
}

class RawDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VELBROOK_SKIP_UNLESS_LOOP_DEVICES();
    test::writeFile(Dir / "disk.img", test::patternBytes(7, 2 * 1048576));
    Loop.emplace(Dir / "disk.img");
  }
  test::TempDir Dir;
  std::optional<test::LoopDevice> Loop;
};

TEST_F(RawDiskTest, DiskNumberAndDeviceNodeOpenTheSameDisk) {
  const std::wstring names[] = {DrivePathOf(*Loop), L"\\\\.\\physicaldrive00" + std::to_wstring(Loop->diskSequence()),
                                Wide(Loop->path())};
  for (const std::wstring& name : names) {
    SCOPED_TRACE(Utf8FromWide(name));
    DiskOpenResult opened = OpenDisk(name, DiskRole::Source);
    ASSERT_TRUE(opened.Handle.Valid()) << opened.Error;
    struct stat st {};
    ASSERT_EQ(fstat(opened.Handle.Fd, &st), 0);
    struct stat expected {};
    ASSERT_EQ(stat(Loop->path().c_str(), &expected), 0);
    EXPECT_EQ(st.st_rdev, expected.st_rdev);
    const DiskSizeResult size = QueryDiskSize(opened.Handle);
    EXPECT_EQ(size.Size, 2 * 1048576);
    EXPECT_EQ(DiskSizeWithoutOpening(name).Size, 2 * 1048576);
    EXPECT_EQ(CloseDisk(opened.Handle), 0);
    EXPECT_FALSE(opened.Handle.Valid());
  }
}

TEST_F(RawDiskTest, NamesThatAreNoDiskFailToOpen) {
  const std::pair<std::wstring, int> cases[] = {
      {L"\\\\.\\PhysicalDrive999999999", ENOENT},          // a number no disk has
      {L"\\\\.\\PhysicalDrive99999999999999999999999", ENOENT},  // too large to be any number
      {Wide(Dir / "disk.img"), ENOTBLK},                   // a file is not a disk
      {L"/dev/null", ENOTBLK},
      {L"/dev/no-such-disk", ENOENT},
  };
  for (const auto& [name, error] : cases) {
    SCOPED_TRACE(Utf8FromWide(name));
    const DiskOpenResult opened = OpenDisk(name, DiskRole::Target);
    EXPECT_FALSE(opened.Handle.Valid());
    EXPECT_EQ(opened.Error, error);
    EXPECT_EQ(DiskSizeWithoutOpening(name).Error, error);
  }
}

TEST_F(RawDiskTest, ADetachedDisksNumberNeverNamesTheNextDisk) {
  const std::wstring stale = DrivePathOf(*Loop);
  Loop->detach();
  test::LoopDevice next(Dir / "disk.img");
  const DiskOpenResult opened = OpenDisk(stale, DiskRole::Target);
  EXPECT_FALSE(opened.Handle.Valid());
  EXPECT_EQ(opened.Error, ENOENT);
}

TEST_F(RawDiskTest, AHeldTargetIsRefusedAndASourceIsNot) {
  const int holder = open(Loop->path().c_str(), O_RDONLY | O_EXCL);
  ASSERT_GE(holder, 0);
  const DiskOpenResult target = OpenDisk(DrivePathOf(*Loop), DiskRole::Target);
  EXPECT_FALSE(target.Handle.Valid());
  EXPECT_EQ(target.Error, EBUSY);
  DiskOpenResult source = OpenDisk(DrivePathOf(*Loop), DiskRole::Source);
  EXPECT_TRUE(source.Handle.Valid());
  EXPECT_EQ(CloseDisk(source.Handle), 0);
  close(holder);
}

TEST_F(RawDiskTest, AMountedTargetIsRefused) {
  if (std::system(("mkfs.ext4 -q -F " + Loop->path().string() + " >/dev/null 2>&1").c_str()) != 0) {
    GTEST_SKIP() << "mkfs.ext4 is not available";
  }
  fs::create_directory(Dir / "mnt");
  ASSERT_EQ(mount(Loop->path().c_str(), (Dir / "mnt").c_str(), "ext4", 0, nullptr), 0) << errno;
  const DiskOpenResult target = OpenDisk(Wide(Loop->path()), DiskRole::Target);
  const SystemError error = target.Error;
  umount((Dir / "mnt").c_str());
  EXPECT_FALSE(target.Handle.Valid());
  EXPECT_EQ(error, EBUSY);
}

TEST_F(RawDiskTest, FirstSectorAndPositionedTransfers) {
  DiskOpenResult opened = OpenDisk(Wide(Loop->path()), DiskRole::Target);
  ASSERT_TRUE(opened.Handle.Valid());
  std::byte sector[FirstSectorSize];
  const DiskIoResult first = ReadFirstSector(opened.Handle, sector);
  EXPECT_EQ(first.Count, 512);
  EXPECT_EQ(std::memcmp(sector, test::patternBytes(7, 512).data(), 512), 0);

  const test::Bytes block = test::patternBytes(9, 4096);
  EXPECT_EQ(WriteDiskAt(opened.Handle, 1048576, block.data(), block.size()).Count, 4096);
  // Past the end: a full disk.
  const DiskIoResult beyond = WriteDiskAt(opened.Handle, 2 * 1048576 - 512, block.data(), block.size());
  EXPECT_EQ(beyond.Count, 512);
  EXPECT_EQ(beyond.Error, ENOSPC);
  EXPECT_EQ(CloseDisk(opened.Handle), 0);  // flushes
  EXPECT_EQ(test::readRange(Dir / "disk.img", 1048576, 4096), block);
}

// A disk is there while sysfs lists its node and its size is above 0. A scratch sysfs tree
// stands in for an unplugged disk, whose node goes away; a loop device cut to size 0 is what
// a card reader is when the card is taken out.
TEST_F(RawDiskTest, ADiskIsPresentUntilItsNodeGoesOrItsSizeDropsToZero) {
  DiskOpenResult opened = OpenDisk(Wide(Loop->path()), DiskRole::Source);
  ASSERT_TRUE(opened.Handle.Valid());
  struct stat st {};
  ASSERT_EQ(fstat(opened.Handle.Fd, &st), 0);
  const std::string node = std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));

  fs::create_directories(Dir / "unplugged" / "dev" / "block" / "8:0");
  fs::create_directories(Dir / "listed" / "dev" / "block" / node);
  fs::create_directories(Dir / "no-sysfs");
  const struct {
    const char* Name;
    fs::path Root;
    bool Present;
  } roots[] = {{"this system", "/sys", true},
               {"its node is gone", Dir / "unplugged", false},
               {"its node is listed", Dir / "listed", true},
               {"no sysfs: the size decides", Dir / "no-sysfs", true}};
  for (const auto& r : roots) {
    SCOPED_TRACE(r.Name);
    EXPECT_EQ(DiskStillPresent(opened.Handle, r.Root.string()), r.Present);
  }

  Loop->shrinkTo(0);
  EXPECT_FALSE(DiskStillPresent(opened.Handle));
  EXPECT_FALSE(DiskStillPresent(opened.Handle, (Dir / "listed").string()));
  EXPECT_EQ(CloseDisk(opened.Handle), 0);
}

class BadSectorReadTest : public ::testing::Test {
 protected:
  void SetUp() override { VELBROOK_SKIP_UNLESS_FAULTY_DISKS(); }
  test::TempDir Dir;
};

// Each 1 MiB block that holds a bad sector fails whole; its neighbours read exactly, whatever
// the kernel's read-ahead did with the bad one first.
TEST_F(BadSectorReadTest, OnlyBlocksWithBadSectorsFail) {
  const std::size_t size = 4 * 1048576 + 512;
  const test::Bytes image = test::patternBytes(3, size);
  test::writeFile(Dir / "backing.img", image);
  test::FaultyDisk disk(Dir / "backing.img", {{1048576 + 300 * 512, 512}, {size - 512, 512}});

  DiskOpenResult opened = OpenDisk(WideFromUtf8(disk.devicePath().string()), DiskRole::Source);
  ASSERT_TRUE(opened.Handle.Valid());
  // Read in the order that lets read-ahead of a bad block hurt most: the bad block first,
  // then its neighbours.
  const struct {
    std::int64_t Offset;
    std::size_t Length;
    bool Fails;
  } reads[] = {{1048576, 1048576, true}, {0, 1048576, false}, {2 * 1048576, 1048576, false},
               {3 * 1048576, 1048576, false}, {4 * 1048576, 512, true}};
  for (const auto& r : reads) {
    SCOPED_TRACE(r.Offset);
    std::vector<std::uint8_t> buffer(r.Length, 0xEE);
    const DiskIoResult result = ReadDiskAt(opened.Handle, r.Offset, buffer.data(), r.Length);
    if (r.Fails) {
      EXPECT_TRUE(result.Failed());
      EXPECT_EQ(result.Error, EIO);
      EXPECT_EQ(result.Count, 0);
    } else {
      EXPECT_FALSE(result.Failed());
      EXPECT_EQ(result.Count, static_cast<std::int64_t>(r.Length));
      EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), image.begin() + r.Offset));
    }
  }
  EXPECT_EQ(CloseDisk(opened.Handle), 0);
}

}  // namespace
}  // namespace velbrook
