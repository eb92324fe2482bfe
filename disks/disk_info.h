#pragma once
// One disk as the system lists it: what the disk list shows and what names the disk elsewhere.

#include <cstdint>
#include <string>

namespace velbrook {

struct DiskInfo {
  std::uint32_t Number = 0;  // the disk number: `\\.\PhysicalDrive<Number>` opens this very disk
  std::wstring Node;         // "/dev/sdb" (on Windows the system's own name for the disk)
  std::wstring Model;        // vendor and model as the device gives them, white space trimmed
  std::uint64_t Size = 0;    // bytes; 0 when no medium is in the drive
  bool Removable = false;    // the medium can be taken out: a stick, a card
  // Where the first mounted file system of the disk is mounted, "swap" for swap in use; empty
  // while nothing of the disk is in use.
  std::wstring MountPoint;

  [[nodiscard]] bool InUse() const { return !MountPoint.empty(); }
  bool operator==(const DiskInfo&) const = default;
};

}  // namespace velbrook
