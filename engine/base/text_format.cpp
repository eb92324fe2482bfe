/*
 * Turns sizes, points in time and durations into short display texts, using integer arithmetic
 * throughout so that a value is cut off and not rounded.
 */
#include "engine/base/text_format.h"

#include <boost/format.hpp>
#include <ctime>

#include "engine/base/text_encoding.h"

namespace velbrook {

std::wstring FormatByteSize(std::int64_t bytes) {
  static const wchar_t* const Units[] = {L"KB", L"MB", L"GB", L"TB", L"PB", L"EB"};
  // Negative counts end here too, so the unsigned arithmetic below starts from at least 1024.
  if (bytes < 1024) return (boost::wformat(L"%d bytes") % bytes).str();

  unsigned unit = 0;
  // 128 bits because bytes * 100 overflows 64 bits for counts in the upper petabytes. Example:
  // 1336 bytes give 133600 / 1024 = 130 hundredths, shown as "1.30 KB".
  unsigned __int128 scale = 1024;
  while (unit + 1 < std::size(Units) && static_cast<unsigned __int128>(bytes) >= scale * 1024) {
    scale *= 1024;
    ++unit;
  }
  // Hundredths of the unit, truncated; the digits shown are the three most significant.
  const auto hundredths = static_cast<std::uint64_t>(static_cast<unsigned __int128>(bytes) * 100 / scale);
  const std::uint64_t whole = hundredths / 100;
  if (whole >= 100) return (boost::wformat(L"%d %s") % whole % Units[unit]).str();
  if (whole >= 10) return (boost::wformat(L"%d.%d %s") % whole % (hundredths / 10 % 10) % Units[unit]).str();
  return (boost::wformat(L"%d.%02d %s") % whole % (hundredths % 100) % Units[unit]).str();
}

std::wstring FormatLocalTime(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  char buffer[260] = {};
#ifdef _WIN32
  // A time the C library cannot convert gives an empty text.
  if (localtime_s(&local, &t) != 0) return {};
#else
  if (localtime_r(&t, &local) == nullptr) return {};
#endif
  std::strftime(buffer, sizeof buffer, "%Y/%m/%d %H:%M:%S", &local);
  return WideFromUtf8(buffer);
}

std::wstring FormatDuration(std::int64_t seconds) {
  // 3725 seconds give 1 hour, 125 / 60 = 2 minutes and 3725 - 3720 = 5 seconds: "1:02:05s".
  const std::int64_t hours = seconds / 3600;
  const std::int64_t minutes = (seconds - hours * 3600) / 60;
  const std::int64_t rest = seconds - (seconds / 60) * 60;
  return (boost::wformat(L"%d:%02d:%02ds") % hours % minutes % rest).str();
}

}  // namespace velbrook
