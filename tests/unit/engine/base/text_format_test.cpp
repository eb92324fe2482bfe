#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>

#ifdef _WIN32
#include "posix_env.h"  // setenv, unsetenv
#endif

#include "engine/base/text_encoding.h"
#include "engine/base/text_format.h"

namespace velbrook {
namespace {

TEST(FormatByteSize, ThreeTruncatedDigitsInUnitsOf1024) {
  const struct {
    std::int64_t Bytes;
    const wchar_t* Text;
  } cases[] = {
      {0, L"0 bytes"},
      {532, L"532 bytes"},
      {1023, L"1023 bytes"},
      {1024, L"1.00 KB"},
      {1340, L"1.30 KB"},
      {23506, L"22.9 KB"},
      {1048575, L"1023 KB"},  // never rounded up into the next unit
      {1048576, L"1.00 MB"},
      {2400016, L"2.28 MB"},
      {2400000000, L"2.23 GB"},
      {1099511627776, L"1.00 TB"},
      {std::numeric_limits<std::int64_t>::max(), L"7.99 EB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Bytes);
    EXPECT_EQ(FormatByteSize(c.Bytes), c.Text);
  }
}

TEST(FormatDuration, HoursDoNotWrap) {
  EXPECT_EQ(FormatDuration(0), L"0:00:00s");
  EXPECT_EQ(FormatDuration(59), L"0:00:59s");
  EXPECT_EQ(FormatDuration(3725), L"1:02:05s");
  EXPECT_EQ(FormatDuration(90000), L"25:00:00s");
}

TEST(FormatLocalTime, UsesTheMachinesTimeZone) {
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(FormatLocalTime(0), L"1970/01/01 00:00:00");
  EXPECT_EQ(FormatLocalTime(1709820309), L"2024/03/07 14:05:09");
#ifdef _WIN32
  setenv("TZ", "CET-1", 1);  // the Windows C library reads offsets, not zone names
#else
  setenv("TZ", "Europe/Berlin", 1);
#endif
  tzset();
  EXPECT_EQ(FormatLocalTime(1709820309), L"2024/03/07 15:05:09");
  unsetenv("TZ");
  tzset();
}

TEST(TextEncoding, NamesThatAreNotUtf8SurviveTheRoundTrip) {
  const std::string names[] = {"plain.dsk", "\xC3\x9C" "bung.dsk", "\xE7\xA3\x81\xE7\x9B\x98.dsk.gz",
                               "latin1-\xFC.dsk", "cut-\xE7\xA3.dsk", std::string("nul\0byte", 8)};
  for (const std::string& name : names) {
    EXPECT_EQ(Utf8FromWide(WideFromUtf8(name)), name);
  }
  EXPECT_EQ(WideFromUtf8("\xC3\x9C" "bung"), L"\u00DCbung");
  EXPECT_EQ(WideFromUtf8("\xE7\xA3\x81\xE7\x9B\x98"), L"\u78C1\u76D8");
}

// Beyond the 16-bit plane: one wide character where wchar_t holds 32 bits, a surrogate pair
// where it holds 16 (Windows), and the same UTF-8 back either way.
TEST(TextEncoding, CharactersBeyondSixteenBitsSurviveOnEveryWidth) {
  const std::string emoji = "disk-\xF0\x9F\x92\xBE.dsk";  // U+1F4BE
  const std::wstring wide = WideFromUtf8(emoji);
  EXPECT_EQ(wide.size(), sizeof(wchar_t) == 2 ? 11u : 10u);
  EXPECT_EQ(wide, L"disk-\U0001F4BE.dsk");
  EXPECT_EQ(Utf8FromWide(wide), emoji);
}

TEST(TextEncoding, OverlongAndSurrogateSequencesAreNotDecoded) {
  // An overlong "/" must never turn into a path separator.
  EXPECT_EQ(WideFromUtf8("\xC0\xAF").size(), 2u);
  EXPECT_NE(WideFromUtf8("\xC0\xAF"), L"/");
  EXPECT_EQ(WideFromUtf8("\xED\xA0\x80").size(), 3u);
}

}  // namespace
}  // namespace velbrook
