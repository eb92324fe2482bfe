// The rows of the disk selection window: order, paths, descriptions and size texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "disk_list.h"
#include "scratch_sysfs.h"

namespace velbrook {
void PrintTo(const DiskRow& r, std::ostream* os) {
  *os << ::testing::PrintToString(r.DevicePath) << " " << ::testing::PrintToString(r.Text) << " "
      << ::testing::PrintToString(r.Description) << " " << ::testing::PrintToString(r.SizeText) << " "
      << ::testing::PrintToString(r.DeviceNode);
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
  EXPECT_EQ(rows, (std::vector<DiskRow>{{L"\\\\.\\PhysicalDrive0", L"Disk 0", L"First", L"1024", L""},
                                        {L"\\\\.\\PhysicalDrive1", L"Disk 1", L"Second", L"2048", L""}}));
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
  EXPECT_EQ(rows, (std::vector<DiskRow>{{L"\\\\.\\PhysicalDrive3", L"Disk 3", L"Later", L"3", L""},
                                        {L"\\\\.\\PhysicalDrive4", L"Disk 4", L"Other", L"2", L""}}));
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

TEST(LoadDiskRows, ListsTheDisksOfARecordedMachineByNumber) {
  const auto rows = velbrook::LoadDiskRows(velbrook::test::RecordedSysfs("mmc_cards"));
  EXPECT_EQ(rows,
            (std::vector<DiskRow>{{L"\\\\.\\PhysicalDrive4", L"Disk 4", L"DG4032", L"31268536320", L"/dev/mmcblk1"},
                                  {L"\\\\.\\PhysicalDrive5", L"Disk 5", L"SC32G", L"31914983424", L"/dev/mmcblk0"}}));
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
