// Turning property rows into disk records, and listing the disks.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "disk_record.h"
#include "scratch_sysfs.h"

namespace velbrook {
// Must stay in the namespace of DiskRecord, where GoogleTest looks for it. The texts of a record
// are narrow, so they can be streamed as they are; MediaLoaded prints as 1 or 0.
void PrintTo(const DiskRecord& r, std::ostream* os) {
  *os << "{" << r.DeviceID << ", " << r.InterfaceType << ", " << r.MediaType << ", " << r.MediaLoaded << ", "
      << r.Model << ", " << r.SerialNumber << ", " << r.Index << ", " << r.Size << "}";
}
}  // namespace velbrook

namespace {

using velbrook::DiskRecord;
using Wmi::PropertyMap;
using Wmi::PropertyTable;

// The record comes in by value, so a caller can pass one with fields already set, keep its own
// copy and compare the two afterwards. The table holds one row, which is why the row number is 0.
DiskRecord RecordFrom(const PropertyMap& row, DiskRecord record = {}) {
  velbrook::FillDiskRecord(record, PropertyTable{row}, 0);
  return record;
}

// A record with some fields set, to see which ones a row changes.
template <typename Change>
DiskRecord Preset(Change change) {
  DiskRecord record;
  change(record);
  return record;
}

// The keys are in lower case and the values are wide text, which is converted to narrow text, a
// truth value or a number depending on the field. The values all differ, so two fields that were
// swapped would show up.
TEST(FillDiskRecord, TakesEveryFieldFromItsProperty) {
  const DiskRecord record = RecordFrom({{L"deviceid", L"/dev/sdb"},
                                        {L"interfacetype", L"USB"},
                                        {L"mediatype", L"Removable Media"},
                                        {L"medialoaded", L"true"},
                                        {L"model", L"SanDisk Cruzer Blade"},
                                        {L"serialnumber", L"4C530001230815117354"},
                                        {L"index", L"7"},
                                        {L"size", L"15376318464"}});
  EXPECT_EQ(record, (DiskRecord{"/dev/sdb", "USB", "Removable Media", true, "SanDisk Cruzer Blade",
                                "4C530001230815117354", 7, 15376318464u}));
}

// Every field starts with something other than what a new record holds, so a field that is reset
// instead of left alone is noticed.
TEST(FillDiskRecord, MissingPropertiesLeaveTheFieldsAsTheyWere) {
  const DiskRecord before{"/dev/x", "SCSI", "Fixed hard disk media", true, "M", "S", 5, 99};
  EXPECT_EQ(RecordFrom({}, before), before);
  EXPECT_EQ(RecordFrom({{L"unrelated", L"1"}}, before), before);
}

// The table has no rows, so row 0 is already out of range. The call must return without touching
// the record.
TEST(FillDiskRecord, ARowThatIsNotThereChangesNothing) {
  DiskRecord record{"/dev/x", "", "", true, "", "", 5, 99};
  const DiskRecord before = record;
  velbrook::FillDiskRecord(record, PropertyTable{}, 0);
  EXPECT_EQ(record, before);
}

// A missing property writes nothing, so the zeros come from the initial values of DiskRecord
// itself.
TEST(FillDiskRecord, IndexAndSizeMissingGiveZeroInANewRecord) {
  const DiskRecord record = RecordFrom({{L"model", L"M"}});
  EXPECT_EQ(record.Index, 0);
  EXPECT_EQ(record.Size, 0u);
}

struct IndexCase {
  const wchar_t* Text;
  std::int32_t Expected;
};

// The base follows the prefix, as with strtol and base 0: "0x1A" is 16 + 10 = 26 and "017" is 8 +
// 7 = 15. Reading stops at the first character that does not fit, so "08" gives 0 because 8 is no
// octal digit, and "12abc" gives 12. Values beyond 32 bits stop at the nearest limit.
TEST(FillDiskRecord, IndexIsReadWithAutomaticBaseAndSaturates) {
  constexpr auto max = std::numeric_limits<std::int32_t>::max();
  constexpr auto min = std::numeric_limits<std::int32_t>::min();
  const std::vector<IndexCase> cases = {
      {L"3", 3},           {L"  -7", -7},          {L"\t\n+42", 42},    {L"0x1A", 26},
      {L"0X1a", 26},       {L"017", 15},           {L"08", 0},          {L"12abc", 12},
      {L"0x", 0},          {L"0xg", 0},            {L"NULL", 0},        {L"", 0},
      {L"-", 0},           {L"2147483647", max},   {L"2147483648", max}, {L"-2147483648", min},
      {L"-2147483649", min}, {L"99999999999999999999999", max}, {L"-0x80000001", min}, {L"0x7fffffff", max},
  };
  for (const IndexCase& c : cases) {
    // The field starts at 77, which no case expects. Text without a number must therefore write 0,
    // unlike a missing property, which would leave the 77.
    EXPECT_EQ(RecordFrom({{L"index", c.Text}}, Preset([](DiskRecord& r) { r.Index = 77; })).Index, c.Expected) << ::testing::PrintToString(std::wstring(c.Text));
  }
}

struct SizeCase {
  const wchar_t* Text;
  std::uint64_t Expected;
};

// The same reading for 64 bits without a sign: "0777" is 448 + 56 + 7 = 511. 18446744073709551616
// is one above the highest value, and 17 hexadecimal F digits need 68 bits, so both end at the
// limit.
TEST(FillDiskRecord, SizeIsReadWithAutomaticBaseAndSaturates) {
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  const std::vector<SizeCase> cases = {
      {L"500107862016", 500107862016u},
      {L"18446744073709551615", max},
      {L"18446744073709551616", max},
      {L"0xFFFFFFFFFFFFFFFFF", max},
      {L"0x10", 16},
      {L"0777", 511},
      {L"-1", 0},  // below the range: the lower limit, not a wrap to the highest size
      {L"-0", 0},
      {L"NULL", 0},
      {L"", 0},
  };
  for (const SizeCase& c : cases) {
    EXPECT_EQ(RecordFrom({{L"size", c.Text}}, Preset([](DiskRecord& r) { r.Size = 77; })).Size, c.Expected) << ::testing::PrintToString(std::wstring(c.Text));
  }
}

// For the known texts Before is the opposite of After, so the case passes only if the field was
// really written. Blanks are not trimmed here: " true" is unknown, although the numbers above may
// have blanks in front.
TEST(FillDiskRecord, MediaLoadedKnowsFourTextsInAnyCase) {
  struct Case {
    const wchar_t* Text;
    bool Before;
    bool After;
  };
  const std::vector<Case> cases = {
      {L"TRUE", false, true}, {L"true", false, true}, {L"True", false, true},  {L"1", false, true},
      {L"False", true, false}, {L"FALSE", true, false}, {L"0", true, false},
      {L"NULL", false, false}, {L"NULL", true, true},  // other texts leave the field
      {L"yes", false, false},  {L" true", false, false}, {L"", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RecordFrom({{L"medialoaded", c.Text}}, Preset([&c](DiskRecord& r) { r.MediaLoaded = c.Before; })).MediaLoaded, c.After)
        << ::testing::PrintToString(std::wstring(c.Text)) << ", before " << c.Before;
  }
}

TEST(ListDisks, ReadsOneRecordPerDiskOfTheSystem) {
  std::vector<DiskRecord> records(3);  // replaced, not appended to
  // The recorded stick yields the same record that the first FillDiskRecord test builds from a
  // property row, so the two must be changed together.
  velbrook::ListDisks(records, velbrook::test::RecordedSysfs("usb_stick"));
  EXPECT_EQ(records, (std::vector<DiskRecord>{{"/dev/sdb", "USB", "Removable Media", true, "SanDisk Cruzer Blade",
                                               "4C530001230815117354", 7, 15376318464u}}));
}

// A card reader without a card is still listed. Callers tell it by MediaLoaded and the size of 0,
// not by its absence.
TEST(ListDisks, ADriveWithoutMediaHasSizeZero) {
  std::vector<DiskRecord> records;
  velbrook::ListDisks(records, velbrook::test::RecordedSysfs("sd_reader_without_media"));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_FALSE(records[0].MediaLoaded);
  EXPECT_EQ(records[0].Size, 0u);
}

// An empty system is a success and clears the two old records, whereas a root that does not exist
// throws, as the next test shows.
TEST(ListDisks, NoDisksGivesNoRecords) {
  velbrook::test::ScratchSysfs sysfs;
  std::vector<DiskRecord> records(2);
  velbrook::ListDisks(records, sysfs.Root());
  EXPECT_TRUE(records.empty());
}

// The caller's vector may be replaced only after the query has succeeded. Clearing it beforehand
// would lose the "kept" record when the exception comes.
TEST(ListDisks, AFailedQueryLeavesTheRecordsAsTheyWere) {
  std::vector<DiskRecord> records{Preset([](DiskRecord& r) { r.Model = "kept"; })};
  EXPECT_THROW(velbrook::ListDisks(records, "/nonexistent-sysfs-root"), Wmi::WmiException);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Model, "kept");
}

}  // namespace
