#include "sysfs_disk_provider.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>

#include "sysfs_attribute.h"
#include "utf8_lossy.h"
#include "wmi_exception.h"

namespace Wmi {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t SectorBytes = 512;  // the unit of the `size` attribute, whatever the disk's own
constexpr char ScsiTypeOptical[] = "5";     // TYPE_ROM in the SCSI device's `type` attribute

// `text` is `prefix` followed by one or more decimal digits ("sda" is not, "loop12" is).
bool IsNumbered(std::string_view text, std::string_view prefix) {
  if (text.size() <= prefix.size() || text.substr(0, prefix.size()) != prefix) return false;
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(prefix.size()), text.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

bool IsLoop(std::string_view name) { return IsNumbered(name, "loop"); }

bool IsMemoryDisk(std::string_view name) { return IsNumbered(name, "ram") || IsNumbered(name, "zram"); }

// mmcblk0boot0, mmcblk0boot1, mmcblk0rpmb: fixed areas of an eMMC chip next to its disk.
bool IsMmcHardwareArea(std::string_view name) {
  if (name.substr(0, 6) != "mmcblk") return false;
  const std::size_t end = name.find_first_not_of("0123456789", 6);
  if (end == 6 || end == std::string_view::npos) return false;
  const std::string_view rest = name.substr(end);
  return rest == "rpmb" || IsNumbered(rest, "boot");
}

bool Exists(const fs::path& path) {
  std::error_code ignored;
  return fs::exists(path, ignored);
}

std::optional<std::string> DescriptiveText(const fs::path& file) {
  const std::optional<std::string> content = ReadDescriptiveAttribute(file);
  if (!content) return std::nullopt;
  std::string text = TrimSysfsText(*content);
  if (text.empty()) return std::nullopt;
  return text;
}

// The path components of the disk's real location below the sysfs root: the chain of
// devices from the bus down to the disk, e.g. pci0000:00/.../usb2/2-1/.../host4/.../block/sdb.
std::vector<std::string> DeviceChain(const fs::path& realDisk, const fs::path& realRoot) {
  std::vector<std::string> chain;
  for (const fs::path& component : realDisk.lexically_relative(realRoot)) chain.push_back(component.string());
  return chain;
}

std::wstring_view InterfaceOf(std::string_view name, const std::vector<std::string>& chain) {
  if (IsLoop(name)) return InterfaceLoop;
  const auto has = [&chain](auto matches) { return std::any_of(chain.begin(), chain.end(), matches); };
  // Storage behind USB also shows a SCSI host in its chain, and virtio-scsi a virtio device:
  // the outermost bus that tells the user what the disk is decides.
  if (has([](const std::string& c) { return IsNumbered(c, "usb"); })) return InterfaceUsb;
  if (has([](const std::string& c) { return IsNumbered(c, "ata"); })) return InterfaceAta;
  if (has([](const std::string& c) { return c == "nvme" || IsNumbered(c, "nvme") || IsNumbered(c, "nvme-subsys"); })) {
    return InterfaceNvme;
  }
  if (has([](const std::string& c) { return IsNumbered(c, "mmc"); })) return InterfaceMmc;
  if (has([](const std::string& c) { return IsNumbered(c, "host"); })) return InterfaceScsi;
  if (has([](const std::string& c) { return IsNumbered(c, "virtio"); })) return InterfaceVirtio;
  return InterfaceUnknown;
}

// The unit serial number from SCSI VPD page 0x80: a 4-byte header whose last two bytes give
// the length, then the serial number, usually padded with blanks.
std::optional<std::string> SerialFromVpdPage80(const std::string& page) {
  if (page.size() < 4 || static_cast<unsigned char>(page[1]) != 0x80) return std::nullopt;
  const std::size_t length =
      (static_cast<std::size_t>(static_cast<unsigned char>(page[2])) << 8) | static_cast<unsigned char>(page[3]);
  std::string serial = TrimSysfsText(std::string_view(page).substr(4, length));
  if (serial.empty()) return std::nullopt;
  return serial;
}

// A USB disk's serial number belongs to the USB device, an ancestor of the disk that has
// idVendor.
std::optional<std::string> UsbSerial(const fs::path& realDisk, const fs::path& realRoot) {
  for (fs::path dir = realDisk.parent_path(); dir != realRoot && dir.has_relative_path(); dir = dir.parent_path()) {
    if (Exists(dir / "idVendor")) return DescriptiveText(dir / "serial");
  }
  return std::nullopt;
}

std::optional<std::string> SerialOf(const fs::path& disk, std::wstring_view interface, const fs::path& realDisk,
                                    const fs::path& realRoot) {
  for (const fs::path& file : {disk / "serial", disk / "device" / "serial"}) {
    if (auto serial = DescriptiveText(file)) return serial;
  }
  if (interface == InterfaceUsb) {
    if (auto serial = UsbSerial(realDisk, realRoot)) return serial;
  }
  if (auto page = ReadDescriptiveAttribute(disk / "device" / "vpd_pg80")) return SerialFromVpdPage80(*page);
  return std::nullopt;
}

std::wstring ModelOf(const fs::path& disk, std::string_view name, std::wstring_view interface,
                     const std::string& backingFile) {
  if (interface == InterfaceLoop) return L"Loop device (" + velbrook::DecodeUtf8Lossy(backingFile) + L")";
  std::optional<std::string> model = DescriptiveText(disk / "device" / "model");
  if (!model) model = DescriptiveText(disk / "device" / "name");  // MMC cards name themselves here
  const std::optional<std::string> vendor = DescriptiveText(disk / "device" / "vendor");
  // SCSI vendors read "ATA" for every SATA disk, and virtio devices give a PCI vendor number:
  // neither tells the user anything.
  const bool vendorTellsSomething = vendor && *vendor != "ATA" && vendor->rfind("0x", 0) != 0;
  if (model && vendorTellsSomething) return velbrook::DecodeUtf8Lossy(*vendor + " " + *model);
  if (model) return velbrook::DecodeUtf8Lossy(*model);
  if (interface == InterfaceVirtio) return L"VirtIO Block Device";
  return velbrook::DecodeUtf8Lossy(name);
}

// sysfs writes '/' in device names as '!' (cciss!c0d0 is /dev/cciss/c0d0).
std::wstring DeviceNodeOf(std::string name) {
  std::replace(name.begin(), name.end(), '!', '/');
  return velbrook::DecodeUtf8Lossy("/dev/" + name);
}

struct ListedDisk {
  std::string Name;
  std::optional<std::uint64_t> DiskSequence;
  ObjectProperties Properties;  // all but Index, which may depend on the other disks
};

bool SaysYes(const fs::path& file) {
  const std::optional<std::string> content = ReadSysfsAttribute(file);
  return content && TrimSysfsText(*content) == "1";
}

// The disk as an object, or nothing when it is not one that a user could copy.
std::optional<ListedDisk> ReadDisk(const fs::path& disk, const std::string& name, const fs::path& realRoot) {
  if (IsMemoryDisk(name) || IsMmcHardwareArea(name)) return std::nullopt;
  if (Exists(disk / "partition") || SaysYes(disk / "hidden")) return std::nullopt;

  std::string backingFile;
  if (IsLoop(name)) {
    const std::optional<std::string> backing = ReadSysfsAttribute(disk / "loop" / "backing_file");
    if (!backing) return std::nullopt;  // not attached
    backingFile = TrimSysfsText(*backing);
    if (backingFile.empty()) return std::nullopt;
  } else {
    if (!Exists(disk / "device")) return std::nullopt;
    if (DescriptiveText(disk / "device" / "type") == ScsiTypeOptical) return std::nullopt;
  }

  std::error_code error;
  const fs::path realDisk = fs::canonical(disk, error);
  if (error) {
    if (!Exists(disk)) return std::nullopt;  // unplugged while we looked
    throw WmiException{"Cannot resolve " + disk.string() + ": " + error.message(), error.value()};
  }
  const std::wstring_view interface = InterfaceOf(name, DeviceChain(realDisk, realRoot));

  const std::uint64_t sectors = ReadSysfsNumber(disk / "size").value_or(0);
  if (sectors > std::numeric_limits<std::uint64_t>::max() / SectorBytes) {
    throw WmiException{"Unexpected content in " + (disk / "size").string() + ": more sectors than 64 bits of bytes hold",
                       EINVAL};
  }
  const std::uint64_t bytes = sectors * SectorBytes;
  if (IsLoop(name) && bytes == 0) return std::nullopt;  // attached to an empty file: nothing to copy
  const bool removable = SaysYes(disk / "removable") ||
                         (interface == InterfaceMmc && DescriptiveText(disk / "device" / "type") == "SD");
  const std::optional<std::string> serial = SerialOf(disk, interface, realDisk, realRoot);

  ListedDisk listed;
  listed.Name = name;
  listed.DiskSequence = ReadSysfsNumber(disk / "diskseq");
  ObjectProperties& properties = listed.Properties;
  properties.push_back({L"DeviceID", Variant::String(DeviceNodeOf(name))});
  properties.push_back({L"InterfaceType", Variant::String(std::wstring(interface))});
  properties.push_back({L"MediaType", Variant::String(std::wstring(removable ? RemovableMedia : FixedMedia))});
  properties.push_back({L"MediaLoaded", Variant::Bool(bytes > 0)});
  properties.push_back({L"Model", Variant::String(ModelOf(disk, name, interface, backingFile))});
  properties.push_back(
      {L"SerialNumber", serial ? Variant::String(velbrook::DecodeUtf8Lossy(*serial)) : Variant::Null()});
  // The platform's query service delivers 64-bit numbers as decimal strings, and no size at
  // all for a drive without media.
  properties.push_back({L"Size", bytes > 0 ? Variant::String(std::to_wstring(bytes)) : Variant::Null()});

  if (!Exists(disk)) return std::nullopt;  // unplugged while we looked: its facts are stale
  return listed;
}

}  // namespace

std::vector<ObjectProperties> ReadDiskDrives(const std::string& sysfsRoot) {
  const fs::path blockDir = fs::path(sysfsRoot) / "block";
  std::error_code error;
  fs::directory_iterator entries(blockDir, error);
  if (error) throw WmiException{"Cannot list the disks in " + blockDir.string() + ": " + error.message(), error.value()};
  const fs::path realRoot = fs::canonical(sysfsRoot, error);
  if (error) throw WmiException{"Cannot resolve " + sysfsRoot + ": " + error.message(), error.value()};

  std::vector<ListedDisk> disks;
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    const std::string name = entries->path().filename().string();
    if (auto disk = ReadDisk(entries->path(), name, realRoot)) {
      // The program names a disk by a 32-bit signed number; a larger sequence number could
      // only be cut to a number that names no disk or another one.
      if (disk->DiskSequence && *disk->DiskSequence > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        continue;
      }
      disks.push_back(std::move(*disk));
    }
  }
  if (error) throw WmiException{"Cannot list the disks in " + blockDir.string() + ": " + error.message(), error.value()};

  std::sort(disks.begin(), disks.end(), [](const ListedDisk& a, const ListedDisk& b) { return a.Name < b.Name; });
  std::vector<ObjectProperties> objects;
  objects.reserve(disks.size());
  for (std::size_t position = 0; position < disks.size(); ++position) {
    ListedDisk& disk = disks[position];
    const std::uint64_t index = disk.DiskSequence.value_or(position);
    disk.Properties.push_back({L"Index", Variant::UInt32(static_cast<std::uint32_t>(index))});
    objects.push_back(std::move(disk.Properties));
  }
  return objects;
}

}  // namespace Wmi
