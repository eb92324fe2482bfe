// Linux: the disks as the kernel publishes them under sysfs.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "disks/disk_provider.h"
#include "disks/utf8_lossy.h"
#include "engine/base/text_encoding.h"
#include "engine/system/disk_numbering.h"
#include "engine/system/sysfs_attribute.h"

namespace velbrook {
namespace {

namespace fs = std::filesystem;

// The bus a disk hangs from, as far as it changes what the list says about the disk.
enum class Bus { Loop, Usb, Ata, Nvme, Mmc, Scsi, Virtio, Unknown };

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

// The chain of devices from the bus down to the disk, as the path components of the disk's
// real folder below the sysfs root: pci0000:00/.../usb2/2-1/.../host4/.../block/sdb. Only the
// chain counts, never the root's own path.
Bus BusOf(const NumberedDisk& disk, const fs::path& realRoot) {
  if (disk.Loop) return Bus::Loop;
  std::vector<std::string> chain;
  for (const fs::path& component : disk.RealFolder.lexically_relative(realRoot)) chain.push_back(component.string());
  const auto has = [&chain](auto matches) { return std::any_of(chain.begin(), chain.end(), matches); };
  // Storage behind USB also shows a SCSI host in its chain, and virtio-scsi a virtio device:
  // the outermost bus that tells the user what the disk is decides.
  if (has([](const std::string& c) { return IsNumbered(c, "usb"); })) return Bus::Usb;
  if (has([](const std::string& c) { return IsNumbered(c, "ata"); })) return Bus::Ata;
  if (has([](const std::string& c) { return c == "nvme" || IsNumbered(c, "nvme") || IsNumbered(c, "nvme-subsys"); })) {
    return Bus::Nvme;
  }
  if (has([](const std::string& c) { return IsNumbered(c, "mmc"); })) return Bus::Mmc;
  if (has([](const std::string& c) { return IsNumbered(c, "host"); })) return Bus::Scsi;
  if (has([](const std::string& c) { return IsNumbered(c, "virtio"); })) return Bus::Virtio;
  return Bus::Unknown;
}

std::wstring ModelOf(const NumberedDisk& numbered, Bus bus) {
  if (bus == Bus::Loop) return L"Loop device (" + DecodeUtf8Lossy(numbered.BackingFile) + L")";
  const fs::path device = numbered.Folder / "device";
  std::optional<std::string> model = DescriptiveText(device / "model");
  if (!model) model = DescriptiveText(device / "name");  // MMC cards name themselves here
  const std::optional<std::string> vendor = DescriptiveText(device / "vendor");
  // SCSI vendors read "ATA" for every SATA disk, and virtio devices give a PCI vendor number:
  // neither tells the user anything.
  const bool vendorTellsSomething = vendor && *vendor != "ATA" && vendor->rfind("0x", 0) != 0;
  if (model && vendorTellsSomething) return DecodeUtf8Lossy(*vendor + " " + *model);
  if (model) return DecodeUtf8Lossy(*model);
  if (bus == Bus::Virtio) return L"VirtIO Block Device";
  return DecodeUtf8Lossy(numbered.Name);
}

bool SaysYes(const fs::path& file) {
  const std::optional<std::string> content = ReadSysfsAttribute(file);
  return content && TrimSysfsText(*content) == "1";
}

// The disk's record, or nothing when it went away while we looked.
std::optional<DiskInfo> DescribeDisk(const NumberedDisk& numbered, const fs::path& realRoot,
                                     const DiskUseSources& sources) {
  const Bus bus = BusOf(numbered, realRoot);
  DiskInfo disk;
  disk.Number = numbered.Number;
  disk.Node = DecodeUtf8Lossy(numbered.Node);
  disk.Model = ModelOf(numbered, bus);
  disk.Size = numbered.Bytes;
  // The kernel's flag says fixed for SD cards in a card slot; their card type tells.
  disk.Removable = SaysYes(numbered.Folder / "removable") ||
                   (bus == Bus::Mmc && DescriptiveText(numbered.Folder / "device" / "type") == "SD");
  // Kept byte for byte: the console listing gives the path back as the system wrote it.
  disk.MountPoint = WideFromUtf8(InspectDiskUse(numbered.Folder, sources).MountPoint);
  if (!Exists(numbered.Folder)) return std::nullopt;  // unplugged while we looked: its facts are stale
  return disk;
}

DiskListing Failed(const std::string& message, int code) {
  DiskListing listing;
  listing.Failed = Failure(WideFromUtf8(message), SystemError(code));
  return listing;
}

}  // namespace

DiskListing ListDisks(const DiskUseSources& sources) {
  const std::string& root = sources.SysfsRoot;
  try {
    // The numbering is the engine's, so that `\\.\PhysicalDrive<Number>` opens this very disk.
    const std::vector<NumberedDisk> numbered = NumberDisks(root);
    std::error_code error;
    const fs::path realRoot = fs::canonical(root, error);
    if (error) return Failed("Cannot resolve " + root + ": " + error.message(), error.value());

    DiskListing listing;
    for (const NumberedDisk& disk : numbered) {
      if (auto info = DescribeDisk(disk, realRoot, sources)) listing.Disks.push_back(std::move(*info));
    }
    return listing;
  } catch (const SysfsFailure& failure) {
    // The engine's numbering throws; the listing says what failed as a value.
    return Failed(failure.Message, failure.Code);
  }
}

}  // namespace velbrook
