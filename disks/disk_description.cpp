#include "disk_description.h"

#include <filesystem>
#include <system_error>

#include "disk_list.h"
#include "engine/system/raw_disk.h"
#include "engine/base/text_encoding.h"
#include "wmi_exception.h"

namespace velbrook {

std::wstring DescribeListedDisk(const std::wstring& path, const std::string& sysfsRoot) {
  // A link such as /dev/disk/by-id/... names the node it leads to.
  std::error_code error;
  const std::string named = DiskNodeForPath(path, sysfsRoot);
  const std::filesystem::path real = std::filesystem::canonical(named, error);
  const std::wstring node = WideFromUtf8(error ? named : real.string());
  try {
    // The records alone: the description needs none of the mounts the full rows read.
    std::vector<DiskRecord> records;
    ListDisks(records, sysfsRoot);
    for (const DiskRow& row : BuildDiskRows(records)) {
      if (row.DevicePath == path || (!node.empty() && row.DeviceNode == node)) return row.Description;
    }
  } catch (const Wmi::WmiException&) {
    // A question without the description still names the disk by number and node.
  }
  return {};
}

}  // namespace velbrook
