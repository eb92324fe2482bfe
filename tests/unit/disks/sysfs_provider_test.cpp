// The Linux disk provider on recorded and made-up sysfs trees: which block devices become
// disks, and the texts of their properties.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "disk_list.h"
#include "engine/system/raw_disk.h"
#include "scratch_sysfs.h"
#include "engine/base/text_encoding.h"
#include "wmi_query.h"

namespace {

using velbrook::test::RecordedSysfs;
using velbrook::test::ScratchSysfs;
using Wmi::PropertyMap;
using Wmi::PropertyTable;

PropertyTable QueryDisks(const std::string& sysfsRoot) {
  PropertyTable table;
  Wmi::QueryObjects("Select * From Win32_DiskDrive", table, sysfsRoot);
  return table;
}

PropertyMap DiskRow(const wchar_t* deviceId, const wchar_t* interface, const wchar_t* mediaType, const wchar_t* loaded,
                    const wchar_t* model, const wchar_t* serial, const wchar_t* index, const wchar_t* size) {
  return {{L"deviceid", deviceId}, {L"interfacetype", interface}, {L"mediatype", mediaType},
          {L"medialoaded", loaded}, {L"model", model},             {L"serialnumber", serial},
          {L"index", index},        {L"size", size}};
}

constexpr const wchar_t* Fixed = L"Fixed hard disk media";
constexpr const wchar_t* Removable = L"Removable Media";

struct RecordedCase {
  const char* Case;
  PropertyTable Expected;
};

void PrintTo(const RecordedCase& c, std::ostream* os) { *os << c.Case; }

class RecordedMachine : public ::testing::TestWithParam<RecordedCase> {};

TEST_P(RecordedMachine, GivesOneRowPerCopyableWholeDisk) {
  EXPECT_EQ(QueryDisks(RecordedSysfs(GetParam().Case)), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Trees, RecordedMachine,
    ::testing::Values(
        // The partition and the DVD drive are no disks; the ATA vendor is left out of the model
        // and the serial number comes from the VPD page.
        RecordedCase{"sata_disk",
                     {DiskRow(L"/dev/sda", L"IDE", Fixed, L"true", L"Samsung SSD 860", L"S3Z1NB0K123456A", L"1",
                              L"500107862016")}},
        RecordedCase{"usb_stick",
                     {DiskRow(L"/dev/sdb", L"USB", Removable, L"true", L"SanDisk Cruzer Blade",
                              L"4C530001230815117354", L"7", L"15376318464")}},
        RecordedCase{"nvme_with_partitions",
                     {DiskRow(L"/dev/nvme0n1", L"NVMe", Fixed, L"true", L"WDC PC SN730 SDBQNTY-512G-1001",
                              L"20296C801234", L"3", L"512110190592")}},
        // Listed although empty, as the platform lists it: no media, no size.
        RecordedCase{"sd_reader_without_media",
                     {DiskRow(L"/dev/sdc", L"USB", Removable, L"false", L"Generic- SD/MMC", L"000000001536", L"12",
                              L"NULL")}},
        // The eMMC chip's boot areas are part of its disk, not disks of their own.
        RecordedCase{"mmc_cards",
                     {DiskRow(L"/dev/mmcblk0", L"MMC", Removable, L"true", L"SC32G", L"0x1234abcd", L"5",
                              L"31914983424"),
                      DiskRow(L"/dev/mmcblk1", L"MMC", Fixed, L"true", L"DG4032", L"0x5a6b7c8d", L"4",
                              L"31268536320")}},
        // Only the loop device attached to a non-empty file.
        RecordedCase{"loop_devices",
                     {DiskRow(L"/dev/loop0", L"Loop", Fixed, L"true", L"Loop device (/var/tmp/disk image.img)",
                              L"NULL", L"20", L"3145728")}},
        // zram, ram and device-mapper volumes are not disks.
        RecordedCase{"virtio_and_memory_disks",
                     {DiskRow(L"/dev/vda", L"VirtIO", Fixed, L"true", L"VirtIO Block Device", L"2196630649681010",
                              L"9", L"274877906944")}},
        // Without disk sequence numbers the disk number is the place in the sorted list of
        // listed disks; the unattached loop device takes no place.
        RecordedCase{"kernel_without_diskseq",
                     {DiskRow(L"/dev/sda", L"IDE", Fixed, L"true", L"ST3160815AS", L"NULL", L"0", L"160041885696"),
                      DiskRow(L"/dev/sdb", L"USB", Removable, L"true", L"Kingston DataTraveler 2.0",
                              L"001CC0EC3480F9B1A7A5008B", L"1", L"4009754624")}}));

// The whole chain from sysfs to the window: \\.\PhysicalDrive<N> must name the disk whose
// diskseq is N, which is how the disk is opened again.
TEST(SysfsDiskProvider, DevicePathNumberIsTheDiskSequenceNumber) {
  const auto rows = velbrook::LoadDiskRows(RecordedSysfs("usb_stick"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].DevicePath, L"\\\\.\\PhysicalDrive7");
}

// Bus detection looks at the devices between the sysfs root and the disk.
TEST(SysfsDiskProvider, InterfaceFollowsTheDeviceChain) {
  struct Case {
    const char* Chain;
    const wchar_t* Interface;
  };
  const std::vector<Case> cases = {
      {"pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block", L"IDE"},
      {"pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host4/target4:0:0/4:0:0:0/block", L"USB"},
      {"pci0000:00/0000:00:03.0/virtio2/host0/target0:0:0/0:0:0:0/block", L"SCSI"},  // virtio-scsi
      {"platform/host3/session1/target3:0:0/3:0:0:1/block", L"SCSI"},               // iSCSI
      {"pci0000:00/0000:00:1b.0/0000:02:00.0/host7/port-7:0/end_device-7:0/target7:0:0/7:0:0:0/block", L"SCSI"},
      {"virtual/nvme-subsystem/nvme-subsys0", L"NVMe"},
      {"pci0000:00/0000:00:02.0/virtio1/block", L"VirtIO"},
      {"vbd-51712/block", L"Unknown"},
  };
  for (const Case& c : cases) {
    ScratchSysfs sysfs;  // lies below a folder named "usb3": only the chain may count
    (void)sysfs.AddDisk(c.Chain, "sdx", 2048, 1);
    const PropertyTable table = QueryDisks(sysfs.Root());
    ASSERT_EQ(table.size(), 1u) << c.Chain;
    EXPECT_EQ(table[0].at(L"interfacetype"), c.Interface) << c.Chain;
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
  const PropertyTable table = QueryDisks(sysfs.Root());
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].at(L"deviceid"), L"/dev/sda");
}

TEST(SysfsDiskProvider, NamesWithSlashesBecomeTheirDeviceNode) {
  ScratchSysfs sysfs;
  (void)sysfs.AddDisk("pci0000:00/0000:00:1c.0/cciss0/c0d0/block", "cciss!c0d0", 2048, 3);
  const PropertyTable table = QueryDisks(sysfs.Root());
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].at(L"deviceid"), L"/dev/cciss/c0d0");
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

    const PropertyTable table = QueryDisks(sysfs.Root());
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].at(L"model"), c.Description);
    const auto rows = velbrook::LoadDiskRows(sysfs.Root());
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
    const auto rows = velbrook::LoadDiskRows(root);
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
  const PropertyTable table = QueryDisks(sysfs.Root());
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].at(L"deviceid"), L"/dev/sda");
  EXPECT_EQ(table[0].at(L"index"), L"2147483647");
}

struct FailureCase {
  const char* Label;
  // Breaks a tree that holds one disk sda; returns the expected message.
  std::string (*Break)(ScratchSysfs& sysfs, const std::filesystem::path& disk);
  int Code;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.Label; }

class UnreadableSysfs : public ::testing::TestWithParam<FailureCase> {};

TEST_P(UnreadableSysfs, ThrowsWmiExceptionSayingWhatFailed) {
  ScratchSysfs sysfs;
  const auto disk = sysfs.AddDisk("pci0000:00/ata1/host0/target0:0:0/0:0:0:0/block", "sda", 2048, std::nullopt);
  const std::string expected = GetParam().Break(sysfs, disk);
  try {
    (void)QueryDisks(sysfs.Root());
    FAIL() << "no exception";
  } catch (const Wmi::WmiException& e) {
    EXPECT_EQ(e.Message, expected);
    EXPECT_EQ(e.Code, GetParam().Code);
  }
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
