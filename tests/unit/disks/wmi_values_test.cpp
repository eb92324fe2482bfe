// The text rules for property values: every type row, the refusals, and the flag rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <locale>
#include <string>
#include <vector>

#include "wmi_values.h"

namespace {

using Wmi::DecimalNumber;
using Wmi::Variant;
using Wmi::VarType;
namespace Vt = Wmi::Vt;

// Sets the raw bits under a chosen type, for values the factories used here do not give: a Bool of
// 1 instead of -1, or an I8 element inside a UI1 array. A negative number is passed sign-extended
// to 64 bits, as with -7.
Variant WithBits(VarType type, std::uint64_t bits) {
  Variant v = Variant::OfType(type);
  v.Bits = bits;
  return v;
}

struct TextCase {
  const char* Label;
  Variant Value;
  std::wstring Expected;
};

// GoogleTest finds this by argument type and prints the label in place of the raw bytes of the
// case.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.Label; }

// Shared by the two instantiations below, one for plain types and one for the array and
// by-reference flags.
class VariantText : public ::testing::TestWithParam<TextCase> {};

TEST_P(VariantText, IsWrittenByItsTypeRule) {
  EXPECT_EQ(Wmi::VariantToText(GetParam().Value), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    TypeRows, VariantText,
    ::testing::Values(
        TextCase{"empty", Variant::OfType(Vt::Empty), L""},
        TextCase{"void", Variant::OfType(Vt::Void), L""},
        TextCase{"null", Variant::Null(), L"NULL"},
        TextCase{"i2 lowest", Variant::Int16(std::numeric_limits<std::int16_t>::min()), L"-32768"},
        TextCase{"i4 lowest", Variant::Int32(std::numeric_limits<std::int32_t>::min()), L"-2147483648"},
        TextCase{"int", WithBits(Vt::Int, static_cast<std::uint64_t>(-7)), L"-7"},
        TextCase{"i8 lowest", Variant::Int64(std::numeric_limits<std::int64_t>::min()), L"-9223372036854775808"},
        TextCase{"ui1 highest is a number, not a character", Variant::UInt8(255), L"255"},
        TextCase{"ui1 zero", Variant::UInt8(0), L"0"},
        TextCase{"ui2 highest", Variant::UInt16(65535), L"65535"},
        TextCase{"ui4 highest", Variant::UInt32(4294967295u), L"4294967295"},
        TextCase{"uint above the signed range", WithBits(Vt::UInt, 4000000000u), L"4000000000"},
        TextCase{"ui8 highest", Variant::UInt64(std::numeric_limits<std::uint64_t>::max()), L"18446744073709551615"},
        // A signed byte is written as a number; as a character 65 would read "A" and 0 would
        // put a NUL into the text.
        TextCase{"i1 negative", Variant::SignedByte(-5), L"-5"},
        TextCase{"i1 letter code", Variant::SignedByte(65), L"65"},
        TextCase{"i1 zero", Variant::SignedByte(0), L"0"},
        TextCase{"r4 widened keeps 6 digits", Variant::Float(0.1f), L"0.1"},
        TextCase{"r4 large", Variant::Float(16777216.0f), L"1.67772e+07"},
        TextCase{"r8 rounded to 6 digits", Variant::Double(1234567.0), L"1.23457e+06"},
        TextCase{"r8 without trailing zeros", Variant::Double(-2.5), L"-2.5"},
        TextCase{"r8 small", Variant::Double(0.00001), L"1e-05"},
        TextCase{"r8 six digit integer", Variant::Double(100000.0), L"100000"},
        TextCase{"bstr", Variant::String(L"Samsung SSD 860"), L"Samsung SSD 860"},
        TextCase{"bstr 64-bit number keeps its digits", Variant::String(L"18446744073709551615"), L"18446744073709551615"},
        TextCase{"bstr ends at its first NUL", Variant::String(std::wstring(L"ab\0cd", 5)), L"ab"},
        TextCase{"bstr non-ASCII unchanged", Variant::String(L"Festplatte \u00dc\u0141"), L"Festplatte \u00dc\u0141"},
        TextCase{"null bstr", Variant::NullString(), L""},
        TextCase{"bool true (-1)", Variant::Bool(true), L"true"},
        TextCase{"bool 1 is true too", WithBits(Vt::Bool, 1), L"true"},
        TextCase{"bool false", Variant::Bool(false), L"false"},
        TextCase{"decimal with places", Variant::DecimalValue(DecimalNumber{false, 2, 0, 12345}), L"123.45"},
        TextCase{"decimal below one", Variant::DecimalValue(DecimalNumber{true, 3, 0, 5}), L"-0.005"},
        TextCase{"decimal keeps trailing zeros", Variant::DecimalValue(DecimalNumber{false, 2, 0, 1250}), L"12.50"},
        TextCase{"decimal above 64 bits", Variant::DecimalValue(DecimalNumber{false, 0, 1, 0}), L"18446744073709551616"},
        TextCase{"decimal highest",
                 Variant::DecimalValue(DecimalNumber{false, 0, 0xFFFFFFFFu, std::numeric_limits<std::uint64_t>::max()}),
                 L"79228162514264337593543950335"},
        TextCase{"decimal negative zero", Variant::DecimalValue(DecimalNumber{true, 0, 0, 0}), L"0"},
        TextCase{"decimal 28 places", Variant::DecimalValue(DecimalNumber{false, 28, 0, 1}),
                 L"0.0000000000000000000000000001"}));

// The flags are judged before the base type, with the array flag ahead of the by-reference flag.
// An array is written in brackets even when its element type alone would be refused; such elements
// give empty text, so two of them read "[,]". A by-reference value that is no array gives empty
// text, whatever it refers to. Typed arrays read each element at the array's type: 0x1FF as UI1
// keeps its low byte, 255.
INSTANTIATE_TEST_SUITE_P(
    FlagRules, VariantText,
    ::testing::Values(
        TextCase{"array of i4", Variant::ArrayOf(Vt::I4, {Variant::Int32(1), Variant::Int32(-2), Variant::Int32(3)}),
                 L"[1,-2,3]"},
        TextCase{"array of strings", Variant::ArrayOf(Vt::BStr, {Variant::String(L"a"), Variant::String(L"b c")}),
                 L"[a,b c]"},
        TextCase{"empty array", Variant::ArrayOf(Vt::I4, {}), L"[]"},
        TextCase{"array of a refused type is not refused",
                 Variant::ArrayOf(Vt::Unknown, {Variant::OfType(Vt::Unknown), Variant::OfType(Vt::Unknown)}), L"[,]"},
        TextCase{"array of variants: each element by its own type",
                 Variant::ArrayOf(Vt::Variant, {Variant::Int32(1), Variant::String(L"x"), Variant::Null(),
                                                Variant::OfType(Vt::Dispatch)}),
                 L"[1,x,NULL,]"},
        TextCase{"typed array reads elements at its element type",
                 Variant::ArrayOf(Vt::UI1, {WithBits(Vt::I8, 0x1FF)}), L"[255]"},
        TextCase{"nested array", Variant::ArrayOf(Vt::Variant, {Variant::ArrayOf(Vt::I2, {Variant::Int16(4)})}),
                 L"[[4]]"},
        TextCase{"array by reference is still an array",
                 [] {
                   Variant v = Variant::ArrayOf(Vt::I4, {Variant::Int32(9)});
                   // Added to the finished array so that both flags are set at once; by reference
                   // alone would give empty text.
                   v.Type |= Vt::ByRef;
                   return v;
                 }(),
                 L"[9]"},
        TextCase{"by reference", Variant::OfType(Vt::ByRef | Vt::I4), L""},
        TextCase{"by reference to a refused type", Variant::OfType(Vt::ByRef | Vt::Unknown), L""}));

// A type that has no text, with the message expected for it. The type is also the expected error
// code, so it needs no field of its own.
struct RefusalCase {
  VarType Type;
  const char* Message;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << "vt " << c.Type; }

class VariantRefusal : public ::testing::TestWithParam<RefusalCase> {};

// The value carries nothing but its type, so the refusal must come from the type alone. The code
// is the full type, flag bits included: 0x1003 is reported as 4099, not as 3.
TEST_P(VariantRefusal, ThrowsItsMessageWithTheWholeTypeAsCode) {
  try {
    (void)Wmi::VariantToText(Variant::OfType(GetParam().Type));
    // Reached only when nothing was thrown; an exception of another type is not caught here and
    // fails the test through GoogleTest.
    FAIL() << "no exception";
  } catch (const Wmi::WmiException& e) {
    EXPECT_EQ(e.Message, GetParam().Message);
    EXPECT_EQ(e.Code, GetParam().Type);
  }
}

// These types are known by name, and the message says which one was met. Each still throws here,
// although the same type inside an array or by reference does not.
INSTANTIATE_TEST_SUITE_P(
    UnsupportedTypes, VariantRefusal,
    ::testing::Values(RefusalCase{Vt::Cy, "Data type not yet supported: VT_CY"},
                      RefusalCase{Vt::Date, "Data type not yet supported: VT_DATE"},
                      RefusalCase{Vt::Dispatch, "Data type not yet supported: VT_DISPATCH"},
                      RefusalCase{Vt::Error, "Data type not yet supported: VT_ERROR"},
                      RefusalCase{Vt::Variant, "Data type not yet supported: VT_VARIANT"},
                      RefusalCase{Vt::Unknown, "Data type not yet supported: VT_UNKNOWN"},
                      RefusalCase{Vt::HResult, "Data type not yet supported: VT_HRESULT"},
                      RefusalCase{Vt::Ptr, "Data type not yet supported: VT_PTR"},
                      RefusalCase{Vt::SafeArray, "Data type not yet supported: VT_SAFEARRAY"},
                      RefusalCase{Vt::CArray, "Data type not yet supported: VT_CARRAY"},
                      RefusalCase{Vt::UserDefined, "Data type not yet supported: VT_USERDEFINED"},
                      RefusalCase{Vt::LPStr, "Data type not yet supported: VT_LPSTR"},
                      RefusalCase{Vt::LPWStr, "Data type not yet supported: VT_LPWSTR"},
                      RefusalCase{Vt::Record, "Data type not yet supported: VT_RECORD"},
                      RefusalCase{Vt::IntPtr, "Data type not yet supported: VT_INT_PTR"},
                      RefusalCase{Vt::UIntPtr, "Data type not yet supported: VT_UINT_PTR"}));

// Numbers that match no known type get one common message without a name. 0x1003 has the low bits
// of I4 and is still refused, so the vector flag must not be masked off before the type is looked
// up.
INSTANTIATE_TEST_SUITE_P(
    CodesWithoutType, VariantRefusal,
    ::testing::Values(RefusalCase{15, "Unknown data type"}, RefusalCase{32, "Unknown data type"},
                      RefusalCase{35, "Unknown data type"}, RefusalCase{39, "Unknown data type"},
                      RefusalCase{0x1003, "Unknown data type"},  // VT_VECTOR | VT_I4
                      RefusalCase{0x8000, "Unknown data type"}));

// A locale that groups thousands, as many national locales do.
struct GroupingPunct : std::numpunct<wchar_t> {
  char_type do_thousands_sep() const override { return L'.'; }
  // The string holds group sizes as byte values, not digits: one byte of value 3, which repeats
  // for the groups further left. A wide stream using this locale would write 500107862016 as
  // 500.107.862.016.
  std::string do_grouping() const override { return "\3"; }
};

// Sizes and indexes are read back as numbers, so separators from the user's locale must not get
// into the text.
TEST(VariantTextLocale, NumbersStayUngroupedUnderAGroupingGlobalLocale) {
  // Streams take the global locale when they are constructed, so the change reaches any stream
  // created during the two conversions. The locale object owns the facet made with new and deletes
  // it with its last reference.
  const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new GroupingPunct));
  const std::wstring size = Wmi::VariantToText(Variant::UInt64(500107862016u));
  const std::wstring index = Wmi::VariantToText(Variant::Int32(-1234567));
  // Restored before the checks, so that neither their messages nor later tests run under the
  // grouping locale.
  std::locale::global(previous);
  EXPECT_EQ(size, L"500107862016");
  EXPECT_EQ(index, L"-1234567");
}

TEST(ConvertPropertyValue, PassesTheTextThrough) {
  EXPECT_EQ(Wmi::ConvertPropertyValue(L"Size", Variant::String(L"512110190592")), L"512110190592");
}

// The property name is put in front of the message while the code stays the refused type: 13 for
// Unknown, 6 for Cy and 15 for the number without a type. U+0141 is cut to its low byte 0x41, so
// the name appears as "Aabel".
TEST(ConvertPropertyValue, NamesThePropertyInARefusalAndKeepsTheCode) {
  struct Case {
    std::wstring Name;
    Variant Value;
    const char* Message;
    std::int32_t Code;
  };
  const std::vector<Case> cases = {
      {L"Foo", Variant::OfType(Vt::Unknown), "Can't convert parameter: Foo: Data type not yet supported: VT_UNKNOWN", 13},
      {L"Foo", Variant::OfType(15), "Can't convert parameter: Foo: Unknown data type", 15},
      // The name is narrowed unit by unit, like every text leaving the layer.
      {L"\u0141abel", Variant::OfType(Vt::Cy), "Can't convert parameter: Aabel: Data type not yet supported: VT_CY", 6},
  };
  for (const Case& c : cases) {
    try {
      (void)Wmi::ConvertPropertyValue(c.Name, c.Value);
      // Unlike FAIL, this does not return from the test, so the cases after it are still checked.
      ADD_FAILURE() << c.Message << ": no exception";
    } catch (const Wmi::WmiException& e) {
      EXPECT_EQ(e.Message, c.Message);
      EXPECT_EQ(e.Code, c.Code) << c.Message;
    }
  }
}

}  // namespace
