#pragma once
// The description the disk list gives a disk, for texts that name the disk outside the list.

#include <string>

namespace velbrook {

// The description of the listed disk that `path` names (`\\.\PhysicalDriveN`, its device node
// or a link to that node); empty when no listed disk matches or the disks cannot be listed.
// The disks are listed once, from sysfs under `sysfsRoot` on Linux.
[[nodiscard]] std::wstring DescribeListedDisk(const std::wstring& path, const std::string& sysfsRoot = "/sys");

}  // namespace velbrook
