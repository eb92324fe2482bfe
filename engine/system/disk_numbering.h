#pragma once
// Which block devices are disks a user could copy, and the number each one goes by. The disk
// list shows these numbers and `\\.\PhysicalDriveN` is resolved through them, so both always
// agree, on every kernel.
//
// Listed: whole disks of every bus under <sysfsRoot>/block, and attached loop devices. Left
// out: partitions; unattached loop devices and those over an empty file; memory disks (ram*,
// zram*); hidden disks; block devices without hardware behind them (device mapper, software
// RAID); optical drives; the boot and RPMB areas of eMMC chips, which belong to the chip's
// main disk; and disks whose sequence number is too large for a disk number.
//
// The number is the kernel's disk sequence number (diskseq), which is new for every disk that
// appears; where the kernel has no diskseq (before 5.15), the position in the listed disks
// sorted by kernel name, counting from 0.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velbrook {

struct NumberedDisk {
  std::string Name;                   // the kernel's name: "sdb", "cciss!c0d0"
  std::filesystem::path Folder;       // <sysfsRoot>/block/<Name>
  std::filesystem::path RealFolder;   // where that folder really lies: below the devices it hangs from
  std::string Node;                   // the block device node: "/dev/sdb", "/dev/cciss/c0d0"
  std::uint32_t Number = 0;           // what `\\.\PhysicalDrive<Number>` names
  std::uint64_t Bytes = 0;            // 0: no media
  bool Loop = false;
  std::string BackingFile;            // loop devices: the file as the kernel names it
};

// The listed disks under `sysfsRoot`, sorted by kernel name. Throws SysfsFailure
// (sysfs_attribute.h) when the block folder cannot be listed or a deciding attribute (size,
// diskseq, hidden, a loop device's backing file) cannot be read: a guessed fact could give a
// disk another disk's number.
[[nodiscard]] std::vector<NumberedDisk> NumberDisks(const std::string& sysfsRoot);

}  // namespace velbrook
