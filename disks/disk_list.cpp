/*
 * Turns disk records into the rows and texts of the selection window. Loading lists the disks and
 * builds the rows through a map keyed by disk number, which both sorts them and removes
 * duplicates; a failure travels beside the rows.
 */
#include "disks/disk_list.h"

#include <boost/algorithm/string/trim.hpp>
#include <map>

#include "disks/disk_provider.h"
#include "engine/base/physical_drive_path.h"

namespace velbrook {

std::vector<DiskRow> BuildDiskRows(const std::vector<DiskInfo>& disks) {
  std::map<std::uint32_t, const DiskInfo*> byNumber;
  // The map points into `disks`, which must stay unchanged until the rows are built. Plain insert
  // would keep the first duplicate instead of the last.
  for (const DiskInfo& disk : disks) byNumber.insert_or_assign(disk.Number, &disk);

  std::vector<DiskRow> rows;
  rows.reserve(byNumber.size());
  for (const auto& [number, disk] : byNumber) {
    DiskRow row;
    row.DevicePath = PhysicalDrivePath(number);
    row.Text = L"Disk " + std::to_wstring(number);
    row.Description = disk->Model;
    boost::algorithm::trim(row.Description);
    row.SizeText = std::to_wstring(disk->Size);
    row.DeviceNode = disk->Node;
    row.Bytes = disk->Size;
    row.Removable = disk->Removable;
    row.MountPoint = disk->MountPoint;
    rows.push_back(std::move(row));
  }
  return rows;
}

DiskRowListing LoadDiskRows(const DiskUseSources& sources) {
  DiskListing listing = ListDisks(sources);
  return {BuildDiskRows(listing.Disks), std::move(listing.Failed)};
}

std::wstring ShownDescription(const DiskRow& row) {
  std::wstring facts = row.DeviceNode;
  const auto add = [&facts](const std::wstring& fact) { facts += (facts.empty() ? L"" : L", ") + fact; };
  if (row.Removable) add(L"removable");
  if (row.InUse()) add(L"in use: " + row.MountPoint);
  if (facts.empty()) return row.Description;
  // Without a model the leading space goes too: "(/dev/sdb)".
  return row.Description + (row.Description.empty() ? L"(" : L" (") + facts + L")";
}

DiskColumnWidths DiskColumnWidthsFor(int listWidth) {
  // The columns take 24 of 25 units: 510 pixels give unit 20 and widths 80, 260 and 140.
  const int unit = listWidth / 25;
  return {4 * unit, 13 * unit, 7 * unit};
}

}  // namespace velbrook
