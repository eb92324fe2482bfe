/*
 * Translates between drive numbers and Windows device paths, using one prefix for both directions.
 */
#include "engine/base/physical_drive_path.h"

#include <algorithm>

namespace velbrook {
namespace {

constexpr std::wstring_view DrivePrefix = L"\\\\.\\PhysicalDrive";

wchar_t LowerAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

}  // namespace

std::wstring PhysicalDriveDigits(std::wstring_view path) {
  // This also guarantees that the comparison below has enough characters to read.
  if (path.size() <= DrivePrefix.size()) return {};
  const bool prefixed = std::equal(DrivePrefix.begin(), DrivePrefix.end(), path.begin(),
                                   [](wchar_t a, wchar_t b) { return LowerAscii(a) == LowerAscii(b); });
  if (!prefixed) return {};
  const std::wstring_view digits = path.substr(DrivePrefix.size());
  // The number stays text, so leading zeros survive and no length overflows: a path ending in
  // "physicaldrive12" gives "12", one ending in "PhysicalDrive1a" gives an empty string.
  if (!std::all_of(digits.begin(), digits.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; })) return {};
  return std::wstring(digits);
}

std::wstring PhysicalDrivePath(std::uint32_t number) { return std::wstring(DrivePrefix) + std::to_wstring(number); }

}  // namespace velbrook
