// The rows of the disk selection window: order, paths, descriptions, size texts and the facts
// that tell disks apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "disks/disk_description.h"
#include "disks/disk_list.h"
#include "engine/base/text_encoding.h"
#include "scratch_sysfs.h"
#include "support/temp_dir.h"

namespace velbrook {
// GoogleTest finds this by the namespace of DiskRow, so it must stay in velbrook; without it a
// failed comparison could show just raw bytes. The wide strings go through PrintToString because a
// narrow stream has no output for them.
void PrintTo(const DiskRow& r, std::ostream* os) {
  *os << ::testing::PrintToString(r.DevicePath) << " " << ::testing::PrintToString(r.Text) << " "
      << ::testing::PrintToString(r.Description) << " " << ::testing::PrintToString(r.SizeText) << " "
      << ::testing::PrintToString(r.DeviceNode) << " " << r.Bytes << (r.Removable ? " removable " : " fixed ")
      << ::testing::PrintToString(r.MountPoint);
}
}  // namespace velbrook

namespace {

using velbrook::DiskInfo;
using velbrook::DiskRow;

DiskInfo Disk(std::uint32_t number, std::wstring model, std::uint64_t size = 0) {
  // Fields not named here keep the defaults of DiskInfo, so the rows built from it have an empty
  // device node.
  return {.Number = number, .Model = std::move(model), .Size = size};
}

// Whole rows are compared. Each expected row gives six values and leaves Removable and MountPoint
// at their defaults, which the comparison covers too.
TEST(BuildDiskRows, OrdersByIndexWhateverTheDeliveryOrder) {
  const auto rows = velbrook::BuildDiskRows({Disk(1, L"Second", 2048), Disk(0, L"First", 1024)});
  EXPECT_EQ(rows, (std::vector<DiskRow>{{L"\\\\.\\PhysicalDrive0", L"Disk 0", L"First", L"1024", L"", 1024},
                                        {L"\\\\.\\PhysicalDrive1", L"Disk 1", L"Second", L"2048", L"", 2048}}));
}

// Sorted as text, 10 and 100 would come before 9. Sorted by number the order is 9, 10, 100.
TEST(BuildDiskRows, NumbersAreNotSortedAsText) {
  const auto rows = velbrook::BuildDiskRows({Disk(10, L"ten"), Disk(9, L"nine"), Disk(100, L"hundred")});
  // Stops the test on a wrong count, since the lines below index the rows.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Text, L"Disk 9");
  EXPECT_EQ(rows[1].Text, L"Disk 10");
  EXPECT_EQ(rows[2].DevicePath, L"\\\\.\\PhysicalDrive100");
}

// Disk 3 comes twice, with size 1 and then size 3. Its row must have both the name and the size of
// the later record, never a mix, and the record of disk 4 between them stays untouched.
TEST(BuildDiskRows, OfTwoEqualIndexesTheLaterRecordWinsWhole) {
  const auto rows = velbrook::BuildDiskRows({Disk(3, L"Earlier", 1), Disk(4, L"Other", 2), Disk(3, L"Later", 3)});
  EXPECT_EQ(rows, (std::vector<DiskRow>{{L"\\\\.\\PhysicalDrive3", L"Disk 3", L"Later", L"3", L"", 3},
                                        {L"\\\\.\\PhysicalDrive4", L"Disk 4", L"Other", L"2", L"", 2}}));
}

// Blanks, tabs and line ends go from both ends, while the double blank inside the model stays.
TEST(BuildDiskRows, DescriptionIsTheModelTrimmedAtBothEndsOnly) {
  const auto rows = velbrook::BuildDiskRows({Disk(0, L" \t Samsung  SSD 860 \r\n ")});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Description, L"Samsung  SSD 860");
}

// No units, separators or rounding. The highest 64-bit value is included because a signed
// conversion on the way would turn it into -1.
TEST(BuildDiskRows, SizeIsTheWholeByteCountAsPlainDigits) {
  const auto rows = velbrook::BuildDiskRows(
      {Disk(0, L"", 0), Disk(1, L"", 500107862016u), Disk(2, L"", std::numeric_limits<std::uint64_t>::max())});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].SizeText, L"0");
  EXPECT_EQ(rows[1].SizeText, L"500107862016");
  EXPECT_EQ(rows[2].SizeText, L"18446744073709551615");
}

TEST(BuildDiskRows, NoDisksNoRows) { EXPECT_TRUE(velbrook::BuildDiskRows({}).empty()); }

// The mounts and swap of a recorded machine, written into a fresh folder.
class RecordedDiskRows : public ::testing::Test {
 protected:
  // Both files are written anew on each call, so one test can load several cases in turn. The
  // heading line is put in front of `swaps` as in /proc/swaps, so callers pass just the entries.
  std::vector<DiskRow> Load(std::string_view tree, const std::string& mountinfo = "", const std::string& swaps = "") {
    velbrook::test::ScratchSysfs::WriteFile(Folder / "mountinfo", mountinfo);
    velbrook::test::ScratchSysfs::WriteFile(Folder / "swaps", "Filename\tType\tSize\tUsed\tPriority\n" + swaps);
    const velbrook::DiskRowListing listing = velbrook::LoadDiskRows(velbrook::DiskUseSources{
        velbrook::test::RecordedSysfs(tree), (Folder / "mountinfo").string(), (Folder / "swaps").string()});
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and so do not
    // compile in a function that returns rows.
    EXPECT_FALSE(listing.Failed) << velbrook::Utf8FromWide(listing.Failed.Text);
    return listing.Rows;
  }

  // GoogleTest builds a new fixture for each test, so no test sees the files of another.
  velbrook::test::TempDir Folder{"velbrook-disk-list"};
};

// The order is that of the disk numbers and not of the node names: mmcblk1 is disk 4 and comes
// before mmcblk0, which is disk 5.
TEST_F(RecordedDiskRows, ListsTheDisksByNumber) {
  // The SD card is removable by its card type, though the kernel's flag says fixed.
  EXPECT_EQ(Load("mmc_cards"), (std::vector<DiskRow>{{L"\\\\.\\PhysicalDrive4", L"Disk 4", L"DG4032", L"31268536320",
                                                      L"/dev/mmcblk1", 31268536320u, false},
                                                     {L"\\\\.\\PhysicalDrive5", L"Disk 5", L"SC32G", L"31914983424",
                                                      L"/dev/mmcblk0", 31914983424u, true}}));
}

// The kernel writes a blank in a mount point as \040, octal for 32, and the row must show it
// decoded. Swap has no mount point, so the word "swap" stands in its place.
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
    // Each of the recorded trees used here holds one disk; the check guards rows[0] below.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].MountPoint, c.MountPoint);
  }
}

// The node, the removable mark and the use are joined by commas inside one pair of brackets, and a
// part that is empty or false is left out. With none of them there are no brackets, and without a
// description there is no blank before the bracket.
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

// LoadDiskRows reports a failure in the listing instead of throwing. The text names the folder it
// tried, the root plus "/block", and ends with the system's own error message.
TEST(LoadDiskRows, AnUnreadableSystemGivesNoRowsAndSaysWhy) {
  const velbrook::DiskRowListing listing = velbrook::LoadDiskRows({.SysfsRoot = "/nonexistent-sysfs-root"});
  EXPECT_TRUE(listing.Rows.empty());
  EXPECT_EQ(listing.Failed.Text, L"Cannot list the disks in /nonexistent-sysfs-root/block: No such file or directory");
}

// Questions name a disk by what the list calls it, whichever way the user named the disk.
TEST(DescribeListedDisk, IsTheListedDescriptionOfTheNamedDisk) {
  // Disk 5 of this tree is the one the large number below could be mistaken for: 4294967301 is
  // 2^32 + 5, so cut to 32 bits it would name disk 5 and return "SC32G" for a disk that does not
  // exist.
  const std::string root = velbrook::test::RecordedSysfs("mmc_cards");
  const struct {
    std::wstring Path;
    std::wstring Description;
  } cases[] = {
      {L"\\\\.\\PhysicalDrive5", L"SC32G"},
      {L"\\\\.\\physicaldrive05", L"SC32G"},  // the number, not its spelling
      {L"/dev/mmcblk1", L"DG4032"},
      {L"\\\\.\\PhysicalDrive6", L""},  // no such disk
      {L"\\\\.\\PhysicalDrive4294967301", L""},  // 5 past the largest disk number
      {L"/dev/sdz", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(velbrook::DescribeListedDisk(c.Path, root), c.Description) << c.Path.size();
  // A system that cannot be read gives an empty description, the same answer as for an unknown
  // disk.
  EXPECT_EQ(velbrook::DescribeListedDisk(L"\\\\.\\PhysicalDrive5", "/nonexistent-sysfs-root"), L"");
}

// One unit is the width divided by 25: 500 gives 20, and the columns take 4, 13 and 7 units, which
// leaves one unit free. The division comes before the multiplication: at 524 the unit is still 20
// and the description 260, where 524 * 13 / 25 would give 272.
TEST(DiskColumnWidthsFor, SplitsTheListIntoTwentyFifths) {
  const velbrook::DiskColumnWidths widths = velbrook::DiskColumnWidthsFor(500);
  EXPECT_EQ(widths.Disk, 80);
  EXPECT_EQ(widths.Description, 260);
  EXPECT_EQ(widths.Size, 140);
  const velbrook::DiskColumnWidths rounded = velbrook::DiskColumnWidthsFor(524);  // unit 20, remainder dropped
  EXPECT_EQ(rounded.Description, 260);
}

}  // namespace
