#pragma once
// What the disk selection window shows, without the window: one row per disk number, in
// ascending order, with the path and label the window hands back when a row is chosen, and
// what tells disks of the same model apart and keeps the system's own disk from being
// taken as a target.

#include <cstdint>
#include <string>
#include <vector>

#include "disks/disk_info.h"
#include "engine/base/failure.h"
#include "engine/system/disk_use.h"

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

// Rows ordered by disk number, ascending. Of two disks with the same number only the later one
// makes a row. The description is the model with white space removed at both ends.
[[nodiscard]] std::vector<DiskRow> BuildDiskRows(const std::vector<DiskInfo>& disks);

struct DiskRowListing {
  std::vector<DiskRow> Rows;
  Failure Failed;  // as ListDisks (disk_provider.h) gives it: Text is what the user is shown
};

// ListDisks, then BuildDiskRows: the rows for the window when it opens, each disk's use as
// `sources` tell it.
[[nodiscard]] DiskRowListing LoadDiskRows(const DiskUseSources& sources = {});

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
