#pragma once
// Linux: the Win32_DiskDrive objects, made from what the kernel publishes under sysfs.
//
// One object per disk that the engine numbers (disk_numbering.h): whole disks of every bus
// and attached loop devices, without partitions, memory disks, volumes built on other disks,
// hidden disks, optical drives (another class of drive) or the fixed areas of eMMC chips.
//
// Each object carries, with the types the platform's query service uses for them:
//   DeviceID       string   the block device node, e.g. "/dev/sdb"
//   InterfaceType  string   one of the Interface* texts below
//   MediaType      string   "Removable Media" or "Fixed hard disk media"
//   MediaLoaded    boolean  whether the disk has a size (a card reader without card has none)
//   Model          string   vendor and model as the device reports them, trimmed; a loop
//                           device names its backing file: "Loop device (<file>)"
//   SerialNumber   string   null when the device reports none
//   Index          uint32   the disk number (disk_numbering.h), which
//                           `\\.\PhysicalDrive<Index>` resolves back to this very disk
//   Size           uint64   bytes, delivered as a decimal string; null without media

#include <string>
#include <string_view>
#include <vector>

#include "wmi_objects.h"

namespace Wmi {

// InterfaceType texts. SATA/PATA disks read "IDE", as the platform's query service names
// them; the others name their bus.
inline constexpr std::wstring_view InterfaceAta = L"IDE";
inline constexpr std::wstring_view InterfaceScsi = L"SCSI";  // SAS, SCSI, iSCSI, virtio-scsi
inline constexpr std::wstring_view InterfaceUsb = L"USB";    // also USB card readers
inline constexpr std::wstring_view InterfaceNvme = L"NVMe";
inline constexpr std::wstring_view InterfaceMmc = L"MMC";  // SD cards and eMMC on an MMC host
inline constexpr std::wstring_view InterfaceVirtio = L"VirtIO";  // virtio-blk disks of a VM
inline constexpr std::wstring_view InterfaceLoop = L"Loop";      // loop device over a file
inline constexpr std::wstring_view InterfaceUnknown = L"Unknown";

inline constexpr std::wstring_view RemovableMedia = L"Removable Media";
inline constexpr std::wstring_view FixedMedia = L"Fixed hard disk media";

// The disks under `sysfsRoot`, sorted by kernel name. Throws WmiException naming the path and
// the reason when the block directory cannot be listed or a deciding attribute (size,
// diskseq, removable, hidden, a loop device's backing file) cannot be read.
[[nodiscard]] std::vector<ObjectProperties> ReadDiskDrives(const std::string& sysfsRoot);

}  // namespace Wmi
