// Decoding texts that claim to be UTF-8 but may not be.
#include <gtest/gtest.h>

#include <string>

#include "disks/utf8_lossy.h"

namespace {

// Bytes is a std::string so that a case can carry a NUL in the middle, given with an explicit
// length.
struct Case {
  const char* Label;
  std::string Bytes;
  std::wstring Expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.Label; }

class DecodeUtf8Lossy : public ::testing::TestWithParam<Case> {};

TEST_P(DecodeUtf8Lossy, GivesReadableTextWithReplacements) {
  EXPECT_EQ(velbrook::DecodeUtf8Lossy(GetParam().Bytes), GetParam().Expected);
}

// A cut-off but so far valid start becomes one U+FFFD: E2 82 at the end gives one. Bytes that
// cannot begin or continue a valid sequence are replaced one by one: C0 AF gives two, ED A0 80
// three. The byte that breaks a sequence is decoded afresh, so E2 C3 A9 gives U+FFFD and then
// U+00E9. Literals are split, as in "a\x80" "b", because the hex escape would otherwise take in
// the b.
INSTANTIATE_TEST_SUITE_P(
    Sequences, DecodeUtf8Lossy,
    ::testing::Values(
        Case{"ascii", "Samsung SSD", L"Samsung SSD"},
        Case{"two bytes", "Caf\xC3\xA9", L"Caf\u00e9"},
        Case{"three bytes", "\xE2\x82\xAC 5", L"\u20ac 5"},
        Case{"four bytes", "\xF0\x9F\x92\xBE", L"\U0001F4BE"},
        Case{"embedded NUL kept", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
        Case{"stray continuation", "a\x80" "b", L"a\uFFFDb"},
        Case{"latin-1 byte", "Caf\xE9 Disk", L"Caf\uFFFD Disk"},
        Case{"overlong slash", "\xC0\xAF", L"\uFFFD\uFFFD"},
        Case{"overlong three-byte", "\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD"},
        Case{"surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
        Case{"above U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
        Case{"byte that never starts a sequence", "\xF5" "x", L"\uFFFDx"},
        Case{"truncated at the end", "ok\xE2\x82", L"ok\uFFFD"},
        Case{"broken by an ASCII letter, which survives", "\xE2\x82" "A", L"\uFFFDA"},
        Case{"broken by a new lead byte, which starts afresh", "\xE2\xC3\xA9", L"\uFFFD\u00e9"},
        Case{"low bytes of U+FFFD", "\xFD\xFD", L"\uFFFD\uFFFD"}));

}  // namespace
