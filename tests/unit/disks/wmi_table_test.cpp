// Storing and looking up property texts: rows, letter case and the narrow/wide conversions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wmi_objects.h"
#include "wmi_table.h"

namespace {

using Wmi::PropertyMap;
using Wmi::PropertyTable;

// Row is a zero-based index: storing at 2 in an empty table grows it to three rows, the first two
// without properties.
TEST(StoreProperty, RowBeyondTheEndAddsEmptyRowsUpToIt) {
  PropertyTable table;
  Wmi::StoreProperty(table, 2, L"Model", L"Disk");
  ASSERT_EQ(table.size(), 3u);
  EXPECT_TRUE(table[0].empty());
  EXPECT_TRUE(table[1].empty());
  EXPECT_EQ(table[2], (PropertyMap{{L"model", L"Disk"}}));
}

// U+00C4 and U+0141 have lower-case forms of their own but stay as they are, while the B, C and X
// beside them are folded.
TEST(StoreProperty, KeysAreLowerCasedOnlyForAsciiCapitals) {
  PropertyTable table;
  Wmi::StoreProperty(table, 0, L"DeviceID", L"/dev/sda");
  Wmi::StoreProperty(table, 0, L"\u00c4BC_\u0141X", L"v");
  EXPECT_EQ(table[0], (PropertyMap{{L"deviceid", L"/dev/sda"}, {L"\u00c4bc_\u0141x", L"v"}}));
}

// Both names fold to the key "model", so the row keeps a single entry holding the later value.
TEST(StoreProperty, TheSameNameInAnotherCaseReplacesTheValue) {
  PropertyTable table;
  Wmi::StoreProperty(table, 0, L"Model", L"first");
  Wmi::StoreProperty(table, 0, L"MODEL", L"second");
  EXPECT_EQ(table[0], (PropertyMap{{L"model", L"second"}}));
}

// One row shared by the lookup tests, filled through StoreProperty so that its keys are already
// folded.
class LookupPropertyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Wmi::StoreProperty(table, 0, L"Model", L"WDC PC SN730");
    Wmi::StoreProperty(table, 0, L"Size", L"NULL");
    Wmi::StoreProperty(table, 0, L"Caption", L"\u0141\u00e9\u20ac");
    // The key that the narrow name C4 42 43 must reach once it is widened and folded; see
    // NamesAreWidenedWithSignExtension.
    Wmi::StoreProperty(table, 0, L"\uFFC4bc", L"sign-extended");
  }
  PropertyTable table;
};

TEST_F(LookupPropertyTest, FindsANameInAnyLetterCase) {
  for (const char* name : {"Model", "MODEL", "model", "mOdEl"}) {
    std::string out;
    EXPECT_TRUE(Wmi::LookupProperty(table, 0, name, out)) << name;
    EXPECT_EQ(out, "WDC PC SN730") << name;
  }
}

// NULL is ordinary text here: the lookup reports success and does not treat the property as
// missing.
TEST_F(LookupPropertyTest, NullValueIsFoundAsItsText) {
  std::string out;
  EXPECT_TRUE(Wmi::LookupProperty(table, 0, "Size", out));
  EXPECT_EQ(out, "NULL");
}

// Only the low eight bits survive: 0x0141 becomes 0x41 ("A"), 0x00E9 stays 0xE9 and 0x20AC becomes
// 0xAC. Characters outside Latin-1 are therefore lost on the way out.
TEST_F(LookupPropertyTest, ValuesAreNarrowedToTheLowByteOfEachUnit) {
  std::string out;
  ASSERT_TRUE(Wmi::LookupProperty(table, 0, "Caption", out));
  EXPECT_EQ(out, "A\xE9\xAC");  // U+0141, U+00E9, U+20AC
}

// The byte 0xC4 is -60 as a signed char and widens to 0xFFC4, not 0x00C4. The capitals after it
// fold to "bc", which gives the key stored in SetUp.
TEST_F(LookupPropertyTest, NamesAreWidenedWithSignExtension) {
  std::string out;
  ASSERT_TRUE(Wmi::LookupProperty(table, 0, "\xC4" "BC", out));
  EXPECT_EQ(out, "sign-extended");
}

// The row equal to the size is the first index past the end. The output starts with a marker text,
// so a lookup that cleared it on a miss would be noticed.
TEST_F(LookupPropertyTest, MissesLeaveTheOutputUntouched) {
  struct Case {
    const char* Label;
    PropertyTable Table;
    std::size_t Row;
    const char* Name;
  };
  const std::vector<Case> cases = {
      {"empty table", {}, 0, "Model"},
      {"row equal to the size", table, table.size(), "Model"},
      {"row far beyond the size", table, 1000, "Model"},
      {"empty row", PropertyTable{PropertyMap{}}, 0, "Model"},
      {"unknown name", table, 0, "Modal"},
      {"empty name", table, 0, ""},
  };
  for (const Case& c : cases) {
    std::string out = "untouched";
    EXPECT_FALSE(Wmi::LookupProperty(c.Table, c.Row, c.Name, out)) << c.Label;
    EXPECT_EQ(out, "untouched") << c.Label;
  }
}

// Row numbers follow the object's position, so the empty second object leaves an empty row 1 and
// the third still lands in row 2. Rows are added only when a property is stored, so the table ends
// at three rows for four objects.
TEST(StoreObjects, ObjectIRowIEvenAfterAnObjectWithoutProperties) {
  using Wmi::Variant;
  const std::vector<Wmi::ObjectProperties> objects = {
      {{L"Index", Variant::UInt32(0)}},
      {},
      {{L"Index", Variant::UInt32(2)}, {L"MediaLoaded", Variant::Bool(true)}},
      {},  // no later object has properties: adds no row
  };
  PropertyTable table;
  Wmi::StoreObjects(objects, table);
  EXPECT_EQ(table, (PropertyTable{PropertyMap{{L"index", L"0"}}, PropertyMap{},
                                  PropertyMap{{L"index", L"2"}, {L"medialoaded", L"true"}}}));
}

// Properties are stored one at a time in order: Model "B" is already in row 1 when Foo is refused,
// while Size after it and the whole third object are never reached. Code 13 is the refused type
// itself.
TEST(StoreObjects, AValueWithoutTextEndsTheWalkNamingThePropertyAndKeepsEarlierRows) {
  using Wmi::Variant;
  const std::vector<Wmi::ObjectProperties> objects = {
      {{L"Model", Variant::String(L"A")}},
      {{L"Model", Variant::String(L"B")}, {L"Foo", Variant::OfType(Wmi::Vt::Unknown)}, {L"Size", Variant::Null()}},
      {{L"Model", Variant::String(L"C")}},
  };
  PropertyTable table;
  try {
    Wmi::StoreObjects(objects, table);
    FAIL() << "no exception";
  } catch (const Wmi::WmiException& e) {
    EXPECT_EQ(e.Message, "Can't convert parameter: Foo: Data type not yet supported: VT_UNKNOWN");
    EXPECT_EQ(e.Code, 13);
  }
  EXPECT_EQ(table, (PropertyTable{PropertyMap{{L"model", L"A"}}, PropertyMap{{L"model", L"B"}}}));
}

// The array is turned into the single text "[3,4]", and the walk goes on to Model in the same
// object.
TEST(StoreObjects, AnArrayValueDoesNotEndTheWalk) {
  using Wmi::Variant;
  const std::vector<Wmi::ObjectProperties> objects = {
      {{L"Capabilities", Variant::ArrayOf(Wmi::Vt::UI2, {Variant::UInt16(3), Variant::UInt16(4)})},
       {L"Model", Variant::String(L"A")}},
  };
  PropertyTable table;
  Wmi::StoreObjects(objects, table);
  EXPECT_EQ(table, (PropertyTable{PropertyMap{{L"capabilities", L"[3,4]"}, {L"model", L"A"}}}));
}

}  // namespace
