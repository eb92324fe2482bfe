#pragma once
// What the disk selection window shows, without the window: one row per disk number, in
// ascending order, with the path and label the window hands back when a row is chosen.

#include <cstdint>
#include <string>
#include <vector>

#include "disk_record.h"
#include "wmi_query.h"

namespace velbrook {

struct DiskRow {
  std::wstring DevicePath;   // "\\.\PhysicalDrive3": what the window returns as the chosen path
  std::wstring Text;         // "Disk 3": column "Disk"
  std::wstring Description;  // the model, trimmed: column "Description", and the chosen label
  std::wstring SizeText;     // the size in bytes as plain decimal digits: column "Size"
  std::wstring DeviceNode;   // "/dev/sdb": the node behind the disk number, for the console listing

  bool operator==(const DiskRow&) const = default;
};

// Rows ordered by Index, ascending. Of two records with the same Index only the later one
// makes a row. The description is the model decoded from UTF-8, any invalid part shown as
// U+FFFD, with white space removed at both ends.
[[nodiscard]] std::vector<DiskRow> BuildDiskRows(const std::vector<DiskRecord>& records);

// ListDisks, then BuildDiskRows: the rows for the window when it opens. Throws
// Wmi::WmiException (Message and Code for the user) when the disks cannot be listed.
[[nodiscard]] std::vector<DiskRow> LoadDiskRows(const std::string& sysfsRoot = std::string(Wmi::DefaultSysfsRoot));

// Column widths in pixels for a list `listWidth` pixels wide, set once when the window opens:
// with unit = listWidth / 25 (integer division), Disk 4, Description 13 and Size 7 units.
struct DiskColumnWidths {
  int Disk = 0;
  int Description = 0;
  int Size = 0;
};
[[nodiscard]] DiskColumnWidths DiskColumnWidthsFor(int listWidth);

}  // namespace velbrook
