#include "disk_list.h"

#include <algorithm>
#include <boost/algorithm/string/trim.hpp>
#include <boost/format.hpp>
#include <filesystem>
#include <map>

#include "sysfs_disk_provider.h"
#include "engine/base/text_encoding.h"
#include "utf8_lossy.h"
#ifndef _WIN32
#include "engine/system/sysfs_attribute.h"
#endif

namespace velbrook {
#ifndef _WIN32
namespace {

// The disk's folder as sysfs names it: <root>/block/<node without /dev/>, where sysfs writes
// the '/' of a node in a subfolder as '!' (/dev/cciss/c0d0 is cciss!c0d0).
std::filesystem::path DiskFolder(const std::string& sysfsRoot, const std::wstring& node) {
  return std::filesystem::path(sysfsRoot) / "block" / KernelNameOfDeviceNode(Utf8FromWide(node));
}

}  // namespace
#endif

std::vector<DiskRow> BuildDiskRows(const std::vector<DiskRecord>& records) {
  std::map<std::int32_t, const DiskRecord*> byIndex;
  for (const DiskRecord& record : records) byIndex.insert_or_assign(record.Index, &record);

  std::vector<DiskRow> rows;
  rows.reserve(byIndex.size());
  for (const auto& [index, record] : byIndex) {
    DiskRow row;
    row.DevicePath = (boost::wformat(L"\\\\.\\PhysicalDrive%d") % index).str();
    row.Text = (boost::wformat(L"Disk %d") % index).str();
    row.Description = DecodeUtf8Lossy(record->Model);
    boost::algorithm::trim(row.Description);
    // Boost.Format writes the argument by its own type: the unsigned size stays unsigned
    // whatever the length letters say.
    row.SizeText = (boost::wformat(L"%lld") % record->Size).str();
    row.DeviceNode = DecodeUtf8Lossy(record->DeviceID);
    row.Bytes = record->Size;
    // The media type, unlike the kernel's removable flag alone, also counts SD cards.
    row.Removable = WideFromUtf8(record->MediaType) == Wmi::RemovableMedia;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<DiskRow> LoadDiskRows(const DiskUseSources& sources) {
  std::vector<DiskRecord> records;
  ListDisks(records, sources.SysfsRoot);
  std::vector<DiskRow> rows = BuildDiskRows(records);
#ifdef _WIN32
  // Not known on Windows yet: the use of a disk would come from the volumes that lie on it and
  // their mount points, which nothing reads so far. Every row reads as not in use, and the
  // exclusive open of a target (which locks and dismounts its volumes) is what decides.
#else
  for (DiskRow& row : rows) {
    if (row.DeviceNode.empty()) continue;
    // Kept byte for byte: the console listing gives the path back as the system wrote it.
    const DiskUse use = InspectDiskUse(DiskFolder(sources.SysfsRoot, row.DeviceNode), sources);
    row.MountPoint = WideFromUtf8(use.MountPoint);
  }
#endif
  return rows;
}

std::vector<DiskRow> LoadDiskRows(const std::string& sysfsRoot) {
  return LoadDiskRows(DiskUseSources{.SysfsRoot = sysfsRoot});
}

std::wstring ShownDescription(const DiskRow& row) {
  std::wstring facts = row.DeviceNode;
  const auto add = [&facts](const std::wstring& fact) { facts += (facts.empty() ? L"" : L", ") + fact; };
  if (row.Removable) add(L"removable");
  if (row.InUse()) add(L"in use: " + row.MountPoint);
  if (facts.empty()) return row.Description;
  return row.Description + (row.Description.empty() ? L"(" : L" (") + facts + L")";
}

DiskColumnWidths DiskColumnWidthsFor(int listWidth) {
  const int unit = listWidth / 25;
  return {4 * unit, 13 * unit, 7 * unit};
}

}  // namespace velbrook
