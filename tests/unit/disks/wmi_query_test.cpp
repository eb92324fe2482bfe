// Which queries the Linux query layer answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scratch_sysfs.h"
#include "wmi_query.h"

namespace {

using velbrook::test::RecordedSysfs;

// The recorded tree holds one listed disk, so one row shows that the query was understood. The
// last spelling also covers leading, repeated and trailing blanks.
TEST(QueryObjects, KeywordsAndClassNameMatchInAnyLetterCase) {
  for (const char* query : {"Select * From Win32_DiskDrive", "SELECT * FROM WIN32_DISKDRIVE",
                            "  select   *  from win32_diskdrive  "}) {
    Wmi::PropertyTable table;
    Wmi::QueryObjects(query, table, RecordedSysfs("usb_stick"));
    EXPECT_EQ(table.size(), 1u) << query;
  }
}

// A tree with an empty block folder is a valid answer with no rows; an exception here would fail
// the test.
TEST(QueryObjects, NoDisksLeavesTheTableEmpty) {
  velbrook::test::ScratchSysfs sysfs;
  Wmi::PropertyTable table;
  Wmi::QueryObjects("Select * From Win32_DiskDrive", table, sysfs.Root());
  EXPECT_TRUE(table.empty());
}

// The plural class name shows that the whole name is compared, not just its beginning, and the
// messages repeat class and query in the caller's own spelling.
TEST(QueryObjects, RefusesWhatItCannotAnswer) {
  struct Case {
    const char* Query;
    const char* Message;
    // The codes exceed the signed 32-bit range, hence the casts in the table: 0x80041010 becomes
    // -2147217392.
    std::int32_t Code;
  };
  const std::vector<Case> cases = {
      {"Select * From Win32_Processor",
       "Error executing query: WBEM_E_INVALID_CLASS (no class Win32_Processor on Linux; only Win32_DiskDrive)",
       static_cast<std::int32_t>(0x80041010u)},
      {"Select * From Win32_DiskDrives",
       "Error executing query: WBEM_E_INVALID_CLASS (no class Win32_DiskDrives on Linux; only Win32_DiskDrive)",
       static_cast<std::int32_t>(0x80041010u)},
      {"Select Model From Win32_DiskDrive",
       "Error executing query: WBEM_E_INVALID_QUERY (only \"Select * From <class>\" is supported, not \"Select Model "
       "From Win32_DiskDrive\")",
       static_cast<std::int32_t>(0x80041017u)},
      {"", "Error executing query: WBEM_E_INVALID_QUERY (only \"Select * From <class>\" is supported, not \"\")",
       static_cast<std::int32_t>(0x80041017u)},
  };
  for (const Case& c : cases) {
    Wmi::PropertyTable table;
    try {
      Wmi::QueryObjects(c.Query, table, RecordedSysfs("usb_stick"));
      // Records the failure without leaving the loop, so the remaining queries still run.
      ADD_FAILURE() << c.Query << ": no exception";
    } catch (const Wmi::WmiException& e) {
      EXPECT_EQ(e.Message, c.Message);
      EXPECT_EQ(e.Code, c.Code) << c.Query;
    }
    // A refused query must leave no rows behind, even though this tree has a disk to list.
    EXPECT_TRUE(table.empty()) << c.Query;
  }
}

}  // namespace
