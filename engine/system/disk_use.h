#pragma once
// Whether a disk is in use, and what it holds: its partitions, the file systems of it that are
// mounted (on the disk itself, any of its partitions, or a volume built on them such as a
// device-mapper or RAID device) and swap on it. The disk list marks disks in use, a target is
// named with its partitions before it is written over, and a source that is mounted for
// writing is warned about.
//
// The sources are the system's own files; tests point them at recorded copies.

#include <filesystem>
#include <string>
#include <vector>

namespace velbrook {

struct DiskUseSources {
  std::string SysfsRoot = "/sys";
  std::string MountInfo = "/proc/self/mountinfo";
  std::string Swaps = "/proc/swaps";
};

struct DiskUse {
  std::vector<std::string> PartitionNodes;  // "/dev/sdb1", in the kernel's order
  // Where the first mounted file system of the disk is mounted ("/media/card"); "swap" for
  // swap in use; empty when nothing of it is in use.
  std::string MountPoint;
  // The device that MountPoint is of, as the system names it ("/dev/sdb1"; for swap, the swap
  // device or file).
  std::string MountedDevice;
  bool MountedWritable = false;  // some file system of it is mounted read-write
  bool Removable = false;        // the kernel says the medium can be taken out

  [[nodiscard]] bool InUse() const { return !MountPoint.empty(); }
};

// The use of the disk whose sysfs folder is `diskFolder` (<root>/block/<name>). Whatever cannot
// be read counts as unused: these facts warn and describe, the exclusive open of a target
// decides.
[[nodiscard]] DiskUse InspectDiskUse(const std::filesystem::path& diskFolder, const DiskUseSources& sources = {});

// The sysfs folder of the whole disk at device node `node` (a partition's node gives its
// disk); empty when the node is no block device.
[[nodiscard]] std::filesystem::path DiskFolderOfNode(const std::string& node, const std::string& sysfsRoot = "/sys");

}  // namespace velbrook
