// The rows of the disk selection window: order, paths, descriptions, size texts and the facts
// that tell disks apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "disk_list.h"
#include "scratch_sysfs.h"
#include "support/temp_dir.h"

namespace velbrook {
void PrintTo(const DiskRow& r, std::ostream* os) {
  *os << ::testing::PrintToString(r.DevicePath) << " " << ::testing::PrintToString(r.Text) << " "
      << ::testing::PrintToString(r.Description) << " " << ::testing::PrintToString(r.SizeText) << " "
      << ::testing::PrintToString(r.DeviceNode) << " " << r.Bytes << (r.Removable ? " removable " : " fixed ")
      << ::testing::PrintToString(r.MountPoint);
}
}  // namespace velbrook

namespace {

using velbrook::DiskRecord;
using velbrook::DiskRow;

DiskRecord Disk(std::int32_t index, std::string model, std::uint64_t size = 0) {
  DiskRecord record;
  record.Model = std::move(model);
  record.Index = index;
  record.Size = size;
  return record;
}

TEST(BuildDiskRows, OrdersByIndexWhateverTheDeliveryOrder) {
  const auto rows = velbrook::BuildDiskRows({Disk(1, "Second", 2048), Disk(0, "First", 1024)});
  EXPECT_EQ(rows, (std::vector<DiskRow>{{L"\\\\.\\PhysicalDrive0", L"Disk 0", L"First", L"1024", L"", 1024},
                                        {L"\\\\.\\PhysicalDrive1", L"Disk 1", L"Second", L"2048", L"", 2048}}));
}

TEST(BuildDiskRows, NumbersAreNotSortedAsText) {
  const auto rows = velbrook::BuildDiskRows({Disk(10, "ten"), Disk(9, "nine"), Disk(100, "hundred")});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Text, L"Disk 9");
  EXPECT_EQ(rows[1].Text, L"Disk 10");
  EXPECT_EQ(rows[2].DevicePath, L"\\\\.\\PhysicalDrive100");
}

TEST(BuildDiskRows, OfTwoEqualIndexesTheLaterRecordWinsWhole) {
  const auto rows = velbrook::BuildDiskRows({Disk(3, "Earlier", 1), Disk(4, "Other", 2), Disk(3, "Later", 3)});
  EXPECT_EQ(rows, (std::vector<DiskRow>{{L"\\\\.\\PhysicalDrive3", L"Disk 3", L"Later", L"3", L"", 3},
                                        {L"\\\\.\\PhysicalDrive4", L"Disk 4", L"Other", L"2", L"", 2}}));
}

TEST(BuildDiskRows, DescriptionIsTheModelTrimmedAtBothEndsOnly) {
  const auto rows = velbrook::BuildDiskRows({Disk(0, " \t Samsung  SSD 860 \r\n ")});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Description, L"Samsung  SSD 860");
}

TEST(BuildDiskRows, ModelTextsOutsideAsciiStayReadable) {
  struct Case {
    const char* Label;
    std::string Model;
    std::wstring Description;
  };
  const std::vector<Case> cases = {
      {"UTF-8", "Caf\xC3\xA9 Disk", L"Caf\u00e9 Disk"},
      {"a Latin-1 byte", "Caf\xE9 Disk", L"Caf\uFFFD Disk"},
      {"bytes that are no UTF-8", "\xFF\xFE" "Disk\x80", L"\uFFFD\uFFFDDisk\uFFFD"},
      {"truncated sequence at the end", "Disk \xE2\x82", L"Disk \uFFFD"},
  };
  for (const Case& c : cases) {
    const auto rows = velbrook::BuildDiskRows({Disk(0, c.Model)});
    ASSERT_EQ(rows.size(), 1u) << c.Label;
    EXPECT_EQ(rows[0].Description, c.Description) << c.Label;
  }
}

TEST(BuildDiskRows, SizeIsTheWholeByteCountAsPlainDigits) {
  const auto rows = velbrook::BuildDiskRows(
      {Disk(0, "", 0), Disk(1, "", 500107862016u), Disk(2, "", std::numeric_limits<std::uint64_t>::max())});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].SizeText, L"0");
  EXPECT_EQ(rows[1].SizeText, L"500107862016");
  EXPECT_EQ(rows[2].SizeText, L"18446744073709551615");
}

TEST(BuildDiskRows, NullSizeShowsAsZero) {
  velbrook::DiskRecord record;
  velbrook::FillDiskRecord(record, Wmi::PropertyTable{{{L"index", L"2"}, {L"size", L"NULL"}}}, 0);
  const auto rows = velbrook::BuildDiskRows({record});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].SizeText, L"0");
}

TEST(BuildDiskRows, NoDisksNoRows) { EXPECT_TRUE(velbrook::BuildDiskRows({}).empty()); }

// The mounts and swap of a recorded machine, written into a fresh folder.
class RecordedDiskRows : public ::testing::Test {
 protected:
  std::vector<DiskRow> Load(std::string_view tree, const std::string& mountinfo = "", const std::string& swaps = "") {
    velbrook::test::ScratchSysfs::WriteFile(Folder / "mountinfo", mountinfo);
    velbrook::test::ScratchSysfs::WriteFile(Folder / "swaps", "Filename\tType\tSize\tUsed\tPriority\n" + swaps);
    return velbrook::LoadDiskRows(velbrook::DiskUseSources{velbrook::test::RecordedSysfs(tree),
                                                           (Folder / "mountinfo").string(), (Folder / "swaps").string()});
  }

  velbrook::test::TempDir Folder{"velbrook-disk-list"};
};

TEST_F(RecordedDiskRows, ListsTheDisksByNumber) {
  // The SD card is removable by its card type, though the kernel's flag says fixed.
  EXPECT_EQ(Load("mmc_cards"), (std::vector<DiskRow>{{L"\\\\.\\PhysicalDrive4", L"Disk 4", L"DG4032", L"31268536320",
                                                      L"/dev/mmcblk1", 31268536320u, false},
                                                     {L"\\\\.\\PhysicalDrive5", L"Disk 5", L"SC32G", L"31914983424",
                                                      L"/dev/mmcblk0", 31914983424u, true}}));
}

TEST_F(RecordedDiskRows, ADiskInUseNamesItsFirstMountPoint) {
  const struct {
    const char* Label;
    std::string_view Tree;
    std::string MountInfo, Swaps;
    std::wstring MountPoint;
  } cases[] = {
      {"nothing of it mounted", "usb_stick", "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n", "", L""},
      {"its partition mounted", "usb_stick",
       "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
       "36 27 8:17 / /media/me/My\\040Stick rw,relatime shared:1 - vfat /dev/sdb1 rw\n",
       "", L"/media/me/My Stick"},
      {"swap on a partition", "nvme_with_partitions", "", "/dev/nvme0n1p2 partition 8388604 0 -2\n", L"swap"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    const auto rows = Load(c.Tree, c.MountInfo, c.Swaps);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].MountPoint, c.MountPoint);
  }
}

TEST(ShownDescription, AddsTheNodeAndWhatGuardsTheDisk) {
  const struct {
    DiskRow Row;
    std::wstring Shown;
  } cases[] = {
      {{.Description = L"Samsung SSD 860", .DeviceNode = L"/dev/sda"}, L"Samsung SSD 860 (/dev/sda)"},
      {{.Description = L"SanDisk Cruzer Blade", .DeviceNode = L"/dev/sdb", .Removable = true},
       L"SanDisk Cruzer Blade (/dev/sdb, removable)"},
      {{.Description = L"SanDisk Cruzer Blade",
        .DeviceNode = L"/dev/sdb",
        .Removable = true,
        .MountPoint = L"/media/me/My Stick"},
       L"SanDisk Cruzer Blade (/dev/sdb, removable, in use: /media/me/My Stick)"},
      {{.Description = L"WDC PC SN730", .DeviceNode = L"/dev/nvme0n1", .MountPoint = L"swap"},
       L"WDC PC SN730 (/dev/nvme0n1, in use: swap)"},
      {{.Description = L"Generic SSD"}, L"Generic SSD"},
      {{.DeviceNode = L"/dev/sdc"}, L"(/dev/sdc)"},
  };
  for (const auto& c : cases) EXPECT_EQ(velbrook::ShownDescription(c.Row), c.Shown);
}

TEST(LoadDiskRows, ReportsAnUnreadableSystemAsWmiException) {
  EXPECT_THROW((void)velbrook::LoadDiskRows("/nonexistent-sysfs-root"), Wmi::WmiException);
}

TEST(DiskColumnWidthsFor, SplitsTheListIntoTwentyFifths) {
  const velbrook::DiskColumnWidths widths = velbrook::DiskColumnWidthsFor(500);
  EXPECT_EQ(widths.Disk, 80);
  EXPECT_EQ(widths.Description, 260);
  EXPECT_EQ(widths.Size, 140);
  const velbrook::DiskColumnWidths rounded = velbrook::DiskColumnWidthsFor(524);  // unit 20, remainder dropped
  EXPECT_EQ(rounded.Description, 260);
}

}  // namespace
