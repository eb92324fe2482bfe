#pragma once
// What the disk selection window shows, without the window: one row per disk number, in
// ascending order, with the path and label the window hands back when a row is chosen, and
// what tells disks of the same model apart and keeps the system's own disk from being
// taken as a target.

#include <cstdint>
#include <string>
#include <vector>

#include "disk_record.h"
#include "engine/system/disk_use.h"
#include "wmi_query.h"

namespace velbrook {

struct DiskRow {
  std::wstring DevicePath;   // "\\.\PhysicalDrive3": what the window returns as the chosen path
  std::wstring Text;         // "Disk 3": column "Disk"
  std::wstring Description;  // the model, trimmed: the chosen label, and the start of column "Description"
  std::wstring SizeText;     // the size in bytes as plain decimal digits: column "Size"
  std::wstring DeviceNode;   // "/dev/sdb": the node behind the disk number
  std::uint64_t Bytes = 0;   // the size SizeText spells out
  bool Removable = false;    // the medium can be taken out: a stick, a card
  // Where the first mounted file system of the disk is mounted, "swap" for swap in use;
  // empty while nothing of the disk is in use.
  std::wstring MountPoint;

  [[nodiscard]] bool InUse() const { return !MountPoint.empty(); }
  bool operator==(const DiskRow&) const = default;
};

// Rows ordered by Index, ascending. Of two records with the same Index only the later one
// makes a row. The description is the model decoded from UTF-8, any invalid part shown as
// U+FFFD, with white space removed at both ends. The records do not tell the use of a disk:
// MountPoint stays empty.
[[nodiscard]] std::vector<DiskRow> BuildDiskRows(const std::vector<DiskRecord>& records);

// ListDisks, then BuildDiskRows, with each disk's use (InspectDiskUse) as `sources` tell it:
// the rows for the window when it opens. Throws Wmi::WmiException (Message and Code for the
// user) when the disks cannot be listed. On Windows the use of a disk is not read yet:
// MountPoint stays empty there.
[[nodiscard]] std::vector<DiskRow> LoadDiskRows(const DiskUseSources& sources);
// The same with the mounts and swap of the running system.
[[nodiscard]] std::vector<DiskRow> LoadDiskRows(const std::string& sysfsRoot = std::string(Wmi::DefaultSysfsRoot));

// The row's text in the column "Description": the model followed by what tells the disk
// apart, "SanDisk Cruzer Blade (/dev/sdb, removable, in use: /media/me/stick)". Only the
// plain model names the chosen disk elsewhere.
[[nodiscard]] std::wstring ShownDescription(const DiskRow& row);

// Column widths in pixels for a list `listWidth` pixels wide, set once when the window opens:
// with unit = listWidth / 25 (integer division), Disk 4, Description 13 and Size 7 units.
struct DiskColumnWidths {
  int Disk = 0;
  int Description = 0;
  int Size = 0;
};
[[nodiscard]] DiskColumnWidths DiskColumnWidthsFor(int listWidth);

}  // namespace velbrook
