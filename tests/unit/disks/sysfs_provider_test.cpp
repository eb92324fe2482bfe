// The Linux disk provider on recorded and made-up sysfs trees: which block devices become
// disks, and what the list says about each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "disks/disk_list.h"
#include "disks/disk_provider.h"
#include "engine/base/text_encoding.h"
#include "engine/system/raw_disk.h"
#include "scratch_sysfs.h"

namespace velbrook {
void PrintTo(const DiskInfo& d, std::ostream* os) {
  *os << d.Number << " " << ::testing::PrintToString(d.Node) << " " << ::testing::PrintToString(d.Model) << " "
      << d.Size << (d.Removable ? " removable " : " fixed ") << ::testing::PrintToString(d.MountPoint);
}
}  // namespace velbrook

namespace {

using velbrook::DiskInfo;
using velbrook::test::RecordedSysfs;
using velbrook::test::ScratchSysfs;

// The disks under `sysfsRoot`, with no mounts or swap read: the use of a disk is the disk
// list's test.
velbrook::DiskListing List(const std::string& sysfsRoot) {
  return velbrook::ListDisks({.SysfsRoot = sysfsRoot, .MountInfo = "/nonexistent", .Swaps = "/nonexistent"});
}

std::vector<DiskInfo> ListDisks(const std::string& sysfsRoot) {
  velbrook::DiskListing listing = List(sysfsRoot);
  EXPECT_FALSE(listing.Failed) << velbrook::Utf8FromWide(listing.Failed.Text);
  return std::move(listing.Disks);
}

constexpr bool Fixed = false;
constexpr bool Removable = true;

struct RecordedCase {
  const char* Case;
  std::vector<DiskInfo> Expected;
};

void PrintTo(const RecordedCase& c, std::ostream* os) { *os << c.Case; }

class RecordedMachine : public ::testing::TestWithParam<RecordedCase> {};

TEST_P(RecordedMachine, ListsEachCopyableWholeDiskOnce) {
  EXPECT_EQ(ListDisks(RecordedSysfs(GetParam().Case)), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Trees, RecordedMachine,
    ::testing::Values(
        // The partition and the DVD drive are no disks; the ATA vendor is left out of the model.
        RecordedCase{"sata_disk", {{1, L"/dev/sda", L"Samsung SSD 860", 500107862016u, Fixed}}},
        RecordedCase{"usb_stick", {{7, L"/dev/sdb", L"SanDisk Cruzer Blade", 15376318464u, Removable}}},
        RecordedCase{"nvme_with_partitions",
                     {{3, L"/dev/nvme0n1", L"WDC PC SN730 SDBQNTY-512G-1001", 512110190592u, Fixed}}},
        // Listed although empty: a card reader without a card has no size.
        RecordedCase{"sd_reader_without_media", {{12, L"/dev/sdc", L"Generic- SD/MMC", 0, Removable}}},
        // The eMMC chip's boot areas are part of its disk, not disks of their own; the SD card
        // is removable by its card type, though the kernel's flag says fixed.
        RecordedCase{"mmc_cards",
                     {{5, L"/dev/mmcblk0", L"SC32G", 31914983424u, Removable},
                      {4, L"/dev/mmcblk1", L"DG4032", 31268536320u, Fixed}}},
        // Only the loop device attached to a non-empty file.
        RecordedCase{"loop_devices",
                     {{20, L"/dev/loop0", L"Loop device (/var/tmp/disk image.img)", 3145728u, Fixed}}},
        // zram, ram and device-mapper volumes are not disks.
        RecordedCase{"virtio_and_memory_disks", {{9, L"/dev/vda", L"VirtIO Block Device", 274877906944u, Fixed}}},
        // Without disk sequence numbers the disk number is the place in the sorted list of
        // listed disks; the unattached loop device takes no place.
        RecordedCase{"kernel_without_diskseq",
                     {{0, L"/dev/sda", L"ST3160815AS", 160041885696u, Fixed},
                      {1, L"/dev/sdb", L"Kingston DataTraveler 2.0", 4009754624u, Removable}}}));

// The whole chain from sysfs to the window: \\.\PhysicalDrive<N> must name the disk whose
// diskseq is N, which is how the disk is opened again.
TEST(SysfsDiskProvider, DevicePathNumberIsTheDiskSequenceNumber) {
  const auto rows = velbrook::LoadDiskRows({.SysfsRoot = RecordedSysfs("usb_stick")}).Rows;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].DevicePath, L"\\\\.\\PhysicalDrive7");
}

// The bus is found from the devices between the sysfs root and the disk, never the root's own
// path (which lies below a folder named "usb3"): a disk that names no model is a "VirtIO Block
// Device" on a virtio-blk bus only, and an MMC disk is removable when its card is an SD card.
TEST(SysfsDiskProvider, TheBusFollowsTheDeviceChain) {
  struct Case {
    const char* Chain;
    const char* CardType;
    const wchar_t* Model;
    bool Removable;
  };
  const std::vector<Case> cases = {
      {"pci0000:00/0000:00:02.0/virtio1/block", nullptr, L"VirtIO Block Device", false},
      {"pci0000:00/0000:00:03.0/virtio2/host0/target0:0:0/0:0:0:0/block", nullptr, L"sdx", false},  // virtio-scsi
      {"pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host4/target4:0:0/4:0:0:0/block", nullptr, L"sdx", false},
      {"vbd-51712/block", nullptr, L"sdx", false},
      {"platform/mmc_host/mmc0/mmc0:aaaa/block", "SD", L"sdx", true},
      {"platform/mmc_host/mmc0/mmc0:aaaa/block", "MMC", L"sdx", false},
      // A card type outside an MMC bus says nothing.
      {"pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host4/target4:0:0/4:0:0:0/block", "SD", L"sdx", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Chain);
    ScratchSysfs sysfs;
    const auto disk = sysfs.AddDisk(c.Chain, "sdx", 2048, 1);
    if (c.CardType != nullptr) ScratchSysfs::WriteFile(disk / "device" / "type", std::string(c.CardType) + "\n");
    const std::vector<DiskInfo> disks = ListDisks(sysfs.Root());
    ASSERT_EQ(disks.size(), 1u);
    EXPECT_EQ(disks[0].Model, c.Model);
    EXPECT_EQ(disks[0].Removable, c.Removable);
  }
}

TEST(SysfsDiskProvider, LeavesOutDevicesThatAreNoCopyableDisk) {
  ScratchSysfs sysfs;
  const auto hidden = sysfs.AddDisk("virtual/nvme-subsystem/nvme-subsys0", "nvme0c0n1", 2048, 1);
  ScratchSysfs::WriteFile(hidden / "hidden", "1\n");
  const auto dvd = sysfs.AddDisk("pci0000:00/ata2/host1/target1:0:0/1:0:0:0/block", "sr0", 2048, 2);
  ScratchSysfs::WriteFile(dvd / "device" / "type", "5\n");
  const auto rpmb = sysfs.AddDisk("platform/mmc_host/mmc1/mmc1:0001/block", "mmcblk1rpmb", 2048, 3);
  (void)rpmb;
  const auto partition = sysfs.AddDisk("pci0000:00/ata1/host0/target0:0:0/0:0:0:0/block/sda", "sda1", 2048, 7);
  ScratchSysfs::WriteFile(partition / "partition", "1\n");
  (void)sysfs.AddDisk("virtual/block", "zram1", 2048, 4);
  (void)sysfs.AddDisk("virtual/block", "ram15", 2048, 5);
  // The one disk that stays:
  (void)sysfs.AddDisk("pci0000:00/ata1/host0/target0:0:0/0:0:0:0/block", "sda", 2048, 6);
  const std::vector<DiskInfo> disks = ListDisks(sysfs.Root());
  ASSERT_EQ(disks.size(), 1u);
  EXPECT_EQ(disks[0].Node, L"/dev/sda");
}

TEST(SysfsDiskProvider, NamesWithSlashesBecomeTheirDeviceNode) {
  ScratchSysfs sysfs;
  (void)sysfs.AddDisk("pci0000:00/0000:00:1c.0/cciss0/c0d0/block", "cciss!c0d0", 2048, 3);
  const std::vector<DiskInfo> disks = ListDisks(sysfs.Root());
  ASSERT_EQ(disks.size(), 1u);
  EXPECT_EQ(disks[0].Node, L"/dev/cciss/c0d0");
}

// Valid UTF-8 reaches the window as it is; only the bytes that are no UTF-8 become U+FFFD.
TEST(SysfsDiskProvider, ModelTextsReachTheWindowAsTheDeviceGivesThem) {
  const struct {
    const char* Vendor;
    const char* Model;
    const wchar_t* Description;
  } cases[] = {
      {"Caf\xC3\xA9  \n", "Disk Pro      \n", L"Caf\u00e9 Disk Pro"},
      {"Gro\xC3\x9F", "\xE2\x82\xAC 5 \xF0\x9F\x92\xBE", L"Gro\u00df \u20ac 5 \U0001F4BE"},
      {"Caf\xC3\xA9  \n", "Disk\xFF\xFE Pro      \n", L"Caf\u00e9 Disk\uFFFD\uFFFD Pro"},
      {"Latin\xE9", "Disk \xE2\x82", L"Latin\uFFFD Disk \uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Model);
    ScratchSysfs sysfs;
    const auto disk = sysfs.AddDisk("pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host5/target5:0:0/5:0:0:0/block",
                                    "sdd", 2048, 14);
    ScratchSysfs::WriteFile(disk / "device" / "vendor", c.Vendor);
    ScratchSysfs::WriteFile(disk / "device" / "model", c.Model);

    const auto rows = velbrook::LoadDiskRows({.SysfsRoot = sysfs.Root()}).Rows;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Description, c.Description);
  }
}

// The disk list and the opening of a disk share one numbering: on every recorded machine,
// with or without disk sequence numbers, each listed \\.\PhysicalDrive<N> leads to the
// node listed beside it, and a number the list does not show leads nowhere.
TEST(SysfsDiskProvider, EveryListedDiskPathResolvesToItsListedNode) {
  std::vector<std::string> trees;
  for (const auto& entry : std::filesystem::directory_iterator(RecordedSysfs(""))) {
    if (!entry.is_directory()) continue;
    trees.push_back(entry.path().filename().string());
    const std::string root = entry.path().string();
    SCOPED_TRACE(root);
    const auto rows = velbrook::LoadDiskRows({.SysfsRoot = root}).Rows;
    ASSERT_FALSE(rows.empty());
    std::uint64_t unused = 0;
    for (const velbrook::DiskRow& row : rows) {
      EXPECT_EQ(velbrook::WideFromUtf8(velbrook::DiskNodeForPath(row.DevicePath, root)), row.DeviceNode)
          << std::string(row.DevicePath.begin(), row.DevicePath.end());
      unused = std::max<std::uint64_t>(unused, std::stoull(row.Text.substr(5)) + 1);
    }
    EXPECT_EQ(velbrook::DiskNodeForPath(L"\\\\.\\PhysicalDrive" + std::to_wstring(unused), root), "");
  }
  // The trees were found, the one without disk sequence numbers among them.
  EXPECT_NE(std::find(trees.begin(), trees.end(), "kernel_without_diskseq"), trees.end());
}

TEST(SysfsDiskProvider, DiskSequenceTooLargeForADiskNumberIsLeftOut) {
  ScratchSysfs sysfs;
  (void)sysfs.AddDisk("pci0000:00/ata1/host0/target0:0:0/0:0:0:0/block", "sda", 2048, 2147483647);
  (void)sysfs.AddDisk("pci0000:00/ata2/host1/target1:0:0/1:0:0:0/block", "sdb", 2048, 2147483648);
  const std::vector<DiskInfo> disks = ListDisks(sysfs.Root());
  ASSERT_EQ(disks.size(), 1u);
  EXPECT_EQ(disks[0].Node, L"/dev/sda");
  EXPECT_EQ(disks[0].Number, 2147483647u);
}

struct FailureCase {
  const char* Label;
  // Breaks a tree that holds one disk sda; returns the expected message.
  std::string (*Break)(ScratchSysfs& sysfs, const std::filesystem::path& disk);
  int Code;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.Label; }

class UnreadableSysfs : public ::testing::TestWithParam<FailureCase> {};

TEST_P(UnreadableSysfs, ListsNoDiskAndSaysWhatFailed) {
  ScratchSysfs sysfs;
  const auto disk = sysfs.AddDisk("pci0000:00/ata1/host0/target0:0:0/0:0:0:0/block", "sda", 2048, std::nullopt);
  const std::string expected = GetParam().Break(sysfs, disk);
  const velbrook::DiskListing listing = List(sysfs.Root());
  EXPECT_TRUE(listing.Disks.empty());
  EXPECT_EQ(velbrook::Utf8FromWide(listing.Failed.Text), expected);
  EXPECT_EQ(listing.Failed.Error, velbrook::SystemError(GetParam().Code));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, UnreadableSysfs,
    ::testing::Values(
        FailureCase{"block folder missing",
                    [](ScratchSysfs& sysfs, const std::filesystem::path&) {
                      std::filesystem::remove_all(std::filesystem::path(sysfs.Root()) / "block");
                      return "Cannot list the disks in " + sysfs.Root() + "/block: No such file or directory";
                    },
                    ENOENT},
        // A diskseq that cannot be read must not fall back to a position: that number could
        // name another disk.
        FailureCase{"diskseq unreadable",
                    [](ScratchSysfs& sysfs, const std::filesystem::path& disk) {
                      std::filesystem::create_directory(disk / "diskseq");
                      return "Cannot read " + sysfs.Root() + "/block/sda/diskseq: Is a directory";
                    },
                    EISDIR},
        FailureCase{"diskseq no number",
                    [](ScratchSysfs& sysfs, const std::filesystem::path& disk) {
                      ScratchSysfs::WriteFile(disk / "diskseq", "seven\n");
                      return "Unexpected content in " + sysfs.Root() + "/block/sda/diskseq: \"seven\" is no decimal number";
                    },
                    EINVAL},
        FailureCase{"size unreadable",
                    [](ScratchSysfs& sysfs, const std::filesystem::path& disk) {
                      std::filesystem::remove(disk / "size");
                      std::filesystem::create_directory(disk / "size");
                      return "Cannot read " + sysfs.Root() + "/block/sda/size: Is a directory";
                    },
                    EISDIR}));

}  // namespace
