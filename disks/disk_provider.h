#pragma once
// The disks of this system, one record each, from the system's own source: sysfs on Linux,
// the system's query service on Windows.
//
// Listed: the disks a user could copy, each under the number that `\\.\PhysicalDriveN`
// resolves back to the same disk. On Linux these are the disks the engine numbers
// (engine/system/disk_numbering.h): whole disks of every bus and attached loop devices; a loop
// device is modelled "Loop device (<backing file>)". On Windows the use of a disk is not read
// yet: every disk reads as not in use, and the exclusive open of a target decides.

#include <vector>

#include "disks/disk_info.h"
#include "engine/base/failure.h"
#include "engine/system/disk_use.h"

namespace velbrook {

struct DiskListing {
  std::vector<DiskInfo> Disks;  // in the order the system gives them; empty on failure
  // Why the disks could not be listed. Text is the whole sentence the user is shown, reason
  // included ("Cannot read /sys/block/sda/size: Is a directory"); Error is that reason's code.
  Failure Failed;
};

// The disks, each with its use as `sources` tell it (on Linux, sources.SysfsRoot is where
// sysfs is read).
[[nodiscard]] DiskListing ListDisks(const DiskUseSources& sources = {});

}  // namespace velbrook
