#pragma once
// `\\.\PhysicalDriveN`: how a user names disk number N, on every system. The one place that
// reads and writes that name.

#include <cstdint>
#include <string>
#include <string_view>

namespace velbrook {

// The digits N of `\\.\PhysicalDriveN` (the prefix in any letter case, then one or more ASCII
// digits and nothing else), or empty when `path` has another form. The digits are kept as
// written: a leading zero names another disk than the same number without it.
[[nodiscard]] std::wstring PhysicalDriveDigits(std::wstring_view path);

[[nodiscard]] inline bool IsPhysicalDrivePath(std::wstring_view path) { return !PhysicalDriveDigits(path).empty(); }

// "\\.\PhysicalDrive3" for disk 3.
[[nodiscard]] std::wstring PhysicalDrivePath(std::uint32_t number);

}  // namespace velbrook
