// Disk use on Linux: partitions from sysfs, mounts from mountinfo, swap from /proc/swaps.
#include "engine/system/disk_use.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>

#include "engine/system/sysfs_attribute.h"

namespace velbrook {
namespace {

namespace fs = std::filesystem;

std::string Attribute(const fs::path& file) {
  try {
    const std::optional<std::string> text = ReadSysfsAttribute(file);
    return text ? TrimSysfsText(*text) : std::string();
  } catch (const SysfsFailure&) {
    return {};
  }
}

// mountinfo and /proc/swaps write a space, tab, newline and backslash in a path as octal.
std::string Unescaped(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() &&
        std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i) + 1, text.begin() + static_cast<std::ptrdiff_t>(i) + 4,
                    [](char c) { return c >= '0' && c <= '7'; })) {
      plain += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
      i += 3;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

// The device numbers ("8:17") and nodes of the disk and its partitions.
struct DiskDevices {
  std::set<std::string> Numbers;
  std::set<std::string> Nodes;
};

// Volumes built on a device (device-mapper, RAID, and those built on them in turn) hold its
// file systems too: a system's root often lies on such a volume, not on the partition.
void AddHolders(const fs::path& device, DiskDevices& devices) {
  std::error_code error;
  for (fs::directory_iterator entry(device / "holders", error), end; !error && entry != end; entry.increment(error)) {
    const fs::path& holder = entry->path();
    // A volume on several partitions of the disk is reached more than once.
    if (!devices.Nodes.insert(DeviceNodeOfKernelName(holder.filename().string())).second) continue;
    if (const std::string number = Attribute(holder / "dev"); !number.empty()) devices.Numbers.insert(number);
    if (const std::string mapped = Attribute(holder / "dm" / "name"); !mapped.empty()) {
      devices.Nodes.insert("/dev/mapper/" + mapped);
    }
    AddHolders(holder, devices);
  }
}

bool ReadWrite(const std::string& options) { return options == "rw" || options.rfind("rw,", 0) == 0; }

bool MountedFrom(const DiskDevices& devices, const std::string& number, const std::string& source) {
  // btrfs and others report a device number of their own; their source names the device.
  return devices.Numbers.count(number) != 0 || devices.Nodes.count(source) != 0;
}

// The first mount of the disk's devices in mountinfo order, and whether any is read-write.
void ReadMounts(const std::string& file, const DiskDevices& devices, DiskUse& use) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    // id parent major:minor root mount-point options [optional fields] - type source super-options
    std::istringstream fields(line);
    std::string id, parent, number, root, point, options;
    if (!(fields >> id >> parent >> number >> root >> point >> options)) continue;
    std::string word, source;
    while (fields >> word && word != "-") {
    }
    std::string type, superOptions;
    fields >> type >> source >> superOptions;
    if (!MountedFrom(devices, number, Unescaped(source))) continue;
    if (use.MountPoint.empty()) {
      use.MountPoint = Unescaped(point);
      use.MountedDevice = Unescaped(source);
    }
    // A file system the kernel made read-only after an error keeps "rw" on its mount; only
    // its super options tell.
    if (ReadWrite(options) && ReadWrite(superOptions)) use.MountedWritable = true;
  }
}

void ReadSwaps(const std::string& file, const DiskDevices& devices, DiskUse& use) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name;
    if (!(fields >> name)) continue;
    name = Unescaped(name);
    bool onDisk = devices.Nodes.count(name) != 0;
    struct stat st {};
    if (!onDisk && ::stat(name.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
      onDisk = devices.Numbers.count(std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev))) != 0;
    }
    if (onDisk && use.MountPoint.empty()) {
      use.MountPoint = "swap";
      use.MountedDevice = name;
    }
  }
}

}  // namespace

DiskUse InspectDiskUse(const fs::path& diskFolder, const DiskUseSources& sources) {
  DiskUse use;
  DiskDevices devices;
  const std::string name = diskFolder.filename().string();
  devices.Nodes.insert(DeviceNodeOfKernelName(name));
  if (const std::string number = Attribute(diskFolder / "dev"); !number.empty()) devices.Numbers.insert(number);
  use.Removable = Attribute(diskFolder / "removable") == "1";
  AddHolders(diskFolder, devices);

  std::vector<std::pair<std::uint64_t, std::string>> partitions;
  std::error_code error;
  for (fs::directory_iterator entry(diskFolder, error), end; !error && entry != end; entry.increment(error)) {
    const std::string partition = Attribute(entry->path() / "partition");
    if (partition.empty()) continue;
    const std::string child = entry->path().filename().string();
    devices.Nodes.insert(DeviceNodeOfKernelName(child));
    if (const std::string number = Attribute(entry->path() / "dev"); !number.empty()) devices.Numbers.insert(number);
    AddHolders(entry->path(), devices);
    partitions.emplace_back(std::strtoull(partition.c_str(), nullptr, 10), DeviceNodeOfKernelName(child));
  }
  std::sort(partitions.begin(), partitions.end());
  for (auto& [index, node] : partitions) use.PartitionNodes.push_back(std::move(node));

  ReadMounts(sources.MountInfo, devices, use);
  ReadSwaps(sources.Swaps, devices, use);
  return use;
}

fs::path DiskFolderOfNode(const std::string& node, const std::string& sysfsRoot) {
  struct stat st {};
  if (::stat(node.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return {};
  const fs::path root(sysfsRoot);
  const fs::path link = BlockDeviceFolder(sysfsRoot, st.st_rdev);
  std::error_code error;
  fs::path folder = fs::canonical(link, error);
  if (error) return {};
  // A partition's folder lies in its disk's.
  if (fs::exists(folder / "partition", error)) folder = folder.parent_path();
  // The disk's folder as the disk list names it: <root>/block/<name>.
  return root / "block" / folder.filename();
}

}  // namespace velbrook
