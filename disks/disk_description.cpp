#include "disks/disk_description.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "disks/disk_list.h"
#include "engine/base/physical_drive_path.h"
#include "engine/base/text_encoding.h"

namespace velbrook {
namespace {

// The disk number that `\\.\PhysicalDriveN` names; nothing for another form, or for a number
// too large for any disk.
std::optional<std::uint64_t> DriveNumber(const std::wstring& path) {
  const std::wstring digits = PhysicalDriveDigits(path);
  if (digits.empty()) return std::nullopt;
  std::uint64_t number = 0;
  for (wchar_t c : digits) {
    number = number * 10 + static_cast<std::uint64_t>(c - L'0');
    if (number > UINT32_MAX) return std::nullopt;
  }
  return number;
}

// The node a path leads to: a link such as /dev/disk/by-id/... names the node it leads to.
std::wstring NodeOf(const std::wstring& path) {
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(Utf8FromWide(path), error);
  return error ? path : WideFromUtf8(real.string());
}

}  // namespace

std::wstring DescribeListedDisk(const std::wstring& path, const std::string& sysfsRoot) {
  const DiskRowListing listing = LoadDiskRows(DiskUseSources{.SysfsRoot = sysfsRoot});
  // A question without the description still names the disk by number and node.
  if (listing.Failed) return {};
  const std::optional<std::uint64_t> number = DriveNumber(path);
  const bool isDrivePath = IsPhysicalDrivePath(path);
  const std::wstring node = isDrivePath ? std::wstring() : NodeOf(path);
  for (const DiskRow& row : listing.Rows) {
    const bool named = isDrivePath ? number && row.DevicePath == PhysicalDrivePath(static_cast<std::uint32_t>(*number))
                                   : !node.empty() && row.DeviceNode == node;
    if (named) return row.Description;
  }
  return {};
}

}  // namespace velbrook
