#pragma once
// The description the disk list gives a disk, for texts that name the disk outside the list.

#include <string>

#include "wmi_query.h"

namespace velbrook {

// The description of the listed disk that `path` names (`\\.\PhysicalDriveN` or its device
// node); empty when no listed disk matches or the disks cannot be listed.
[[nodiscard]] std::wstring DescribeListedDisk(const std::wstring& path,
                                              const std::string& sysfsRoot = std::string(Wmi::DefaultSysfsRoot));

}  // namespace velbrook
