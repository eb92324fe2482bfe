/*
 * Converts text one unit at a time, so each result has exactly as many units as its input and no
 * input is rejected.
 */
#include "wmi_text_units.h"

#include <cstdint>

namespace Wmi {

std::wstring WidenName(std::string_view narrow) {
  std::wstring wide;
  wide.reserve(narrow.size());
  for (char c : narrow) {
    // Going through signed char fixes the sign extension even where plain char is unsigned: byte
    // 0xE9 becomes 0xFFE9 either way.
    const auto unit = static_cast<std::uint16_t>(static_cast<std::int16_t>(static_cast<signed char>(c)));
    wide.push_back(static_cast<wchar_t>(unit));
  }
  return wide;
}

std::string NarrowUnits(std::wstring_view wide) {
  std::string narrow;
  narrow.reserve(wide.size());
  for (wchar_t unit : wide) {
    narrow.push_back(static_cast<char>(static_cast<unsigned char>(static_cast<std::uint32_t>(unit) & 0xFFu)));
  }
  return narrow;
}

std::wstring LowerCaseUnits(std::wstring_view wide) {
  std::wstring lower(wide);
  for (wchar_t& unit : lower) {
    if (unit >= L'A' && unit <= L'Z') unit = static_cast<wchar_t>(unit - L'A' + L'a');
  }
  return lower;
}

}  // namespace Wmi
