#include "sysfs_disk_provider.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

#include "engine/system/disk_numbering.h"
#include "engine/system/sysfs_attribute.h"
#include "utf8_lossy.h"
#include "wmi_exception.h"

namespace Wmi {
namespace {

namespace fs = std::filesystem;
using velbrook::NumberedDisk;
using velbrook::ReadDescriptiveAttribute;
using velbrook::ReadSysfsAttribute;
using velbrook::SysfsFailure;
using velbrook::TrimSysfsText;

// `text` is `prefix` followed by one or more decimal digits ("sda" is not, "loop12" is).
bool IsNumbered(std::string_view text, std::string_view prefix) {
  if (text.size() <= prefix.size() || text.substr(0, prefix.size()) != prefix) return false;
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(prefix.size()), text.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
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

std::wstring_view InterfaceOf(const NumberedDisk& disk, const std::vector<std::string>& chain) {
  if (disk.Loop) return InterfaceLoop;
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

bool SaysYes(const fs::path& file) {
  const std::optional<std::string> content = ReadSysfsAttribute(file);
  return content && TrimSysfsText(*content) == "1";
}

// The disk as an object, or nothing when it went away while we looked.
std::optional<ObjectProperties> DescribeDisk(const NumberedDisk& numbered, const fs::path& realRoot) {
  const fs::path& disk = numbered.Folder;
  const std::wstring_view interface = InterfaceOf(numbered, DeviceChain(numbered.RealFolder, realRoot));
  const bool removable = SaysYes(disk / "removable") ||
                         (interface == InterfaceMmc && DescriptiveText(disk / "device" / "type") == "SD");
  const std::optional<std::string> serial = SerialOf(disk, interface, numbered.RealFolder, realRoot);

  ObjectProperties properties;
  properties.push_back({L"DeviceID", Variant::String(velbrook::DecodeUtf8Lossy(numbered.Node))});
  properties.push_back({L"InterfaceType", Variant::String(std::wstring(interface))});
  properties.push_back({L"MediaType", Variant::String(std::wstring(removable ? RemovableMedia : FixedMedia))});
  properties.push_back({L"MediaLoaded", Variant::Bool(numbered.Bytes > 0)});
  properties.push_back({L"Model", Variant::String(ModelOf(disk, numbered.Name, interface, numbered.BackingFile))});
  properties.push_back(
      {L"SerialNumber", serial ? Variant::String(velbrook::DecodeUtf8Lossy(*serial)) : Variant::Null()});
  // The platform's query service delivers 64-bit numbers as decimal strings, and no size at
  // all for a drive without media.
  properties.push_back(
      {L"Size", numbered.Bytes > 0 ? Variant::String(std::to_wstring(numbered.Bytes)) : Variant::Null()});
  properties.push_back({L"Index", Variant::UInt32(numbered.Number)});

  if (!Exists(disk)) return std::nullopt;  // unplugged while we looked: its facts are stale
  return properties;
}

}  // namespace

std::vector<ObjectProperties> ReadDiskDrives(const std::string& sysfsRoot) {
  try {
    // The numbering is the engine's, so that `\\.\PhysicalDrive<Index>` opens this very disk.
    const std::vector<NumberedDisk> disks = velbrook::NumberDisks(sysfsRoot);
    std::error_code error;
    const fs::path realRoot = fs::canonical(sysfsRoot, error);
    if (error) throw WmiException{"Cannot resolve " + sysfsRoot + ": " + error.message(), error.value()};

    std::vector<ObjectProperties> objects;
    objects.reserve(disks.size());
    for (const NumberedDisk& disk : disks) {
      if (auto properties = DescribeDisk(disk, realRoot)) objects.push_back(std::move(*properties));
    }
    return objects;
  } catch (const SysfsFailure& failure) {
    throw WmiException{failure.Message, failure.Code};
  }
}

}  // namespace Wmi
