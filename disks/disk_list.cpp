#include "disk_list.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/format.hpp>
#include <map>

#include "utf8_lossy.h"

namespace velbrook {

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
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<DiskRow> LoadDiskRows(const std::string& sysfsRoot) {
  std::vector<DiskRecord> records;
  ListDisks(records, sysfsRoot);
  return BuildDiskRows(records);
}

DiskColumnWidths DiskColumnWidthsFor(int listWidth) {
  const int unit = listWidth / 25;
  return {4 * unit, 13 * unit, 7 * unit};
}

}  // namespace velbrook
