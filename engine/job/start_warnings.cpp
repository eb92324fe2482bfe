/*
 * Builds the texts that the start checks show the user, and leaves asking and acting on the answer
 * to the caller. The disk texts each inspect the disk afresh through InspectNamedDisk and name it
 * through NameOf, so nothing is kept between calls. The image texts only format what they are
 * given. An empty result from MountedSourceWarning or TargetInUseText means there is nothing to
 * say.
 */
#include "engine/job/start_warnings.h"

#include <boost/format.hpp>
#include <filesystem>
#include <optional>

#include "engine/system/disk_numbering.h"
#include "engine/system/disk_use.h"
#include "engine/system/raw_disk.h"
#include "engine/system/sysfs_attribute.h"
#include "engine/base/text_encoding.h"
#include "engine/base/text_format.h"

namespace velbrook {
namespace {

// A disk as the user knows it: its number in the disk list, its node, and what it holds.
struct NamedDisk {
  std::optional<std::uint32_t> Number;
  std::string Node;
  DiskUse Use;
};

// Fills in what can be found and never reports a failed lookup: without a folder for the node,
// Number stays unset and Use keeps its defaults.
NamedDisk InspectNamedDisk(const std::wstring& path) {
  NamedDisk disk;
  disk.Node = DiskNodeForPath(path);
  const std::filesystem::path folder = DiskFolderOfNode(disk.Node);
  if (folder.empty()) return disk;
  disk.Use = InspectDiskUse(folder);
  try {
    for (const NumberedDisk& listed : NumberDisks("/sys")) {
      // Matched by the folder's last component, not by the path the user gave; a match also
      // replaces the node with the list's own.
      if (listed.Name != folder.filename().string()) continue;
      disk.Number = listed.Number;
      disk.Node = listed.Node;
    }
  } catch (const SysfsFailure&) {
    // Without the list the disk goes by its node alone.
  }
  return disk;
}

std::wstring NameOf(const NamedDisk& disk) {
  const std::wstring node = WideFromUtf8(disk.Node);
  return disk.Number ? (boost::wformat(L"Disk %u (%s)") % *disk.Number % node).str() : node;
}

}  // namespace

std::wstring OverwriteDiskQuestion(const std::wstring& targetPath, const std::wstring& description, std::int64_t size) {
  const NamedDisk disk = InspectNamedDisk(targetPath);
  std::wstring facts = description.empty() ? std::wstring() : description + L", ";
  facts += FormatByteSize(size);
  const std::vector<std::string>& partitions = disk.Use.PartitionNodes;
  if (!partitions.empty()) {
    facts += partitions.size() == 1 ? L", with the partition " : L", with the partitions ";
    for (std::size_t i = 0; i < partitions.size(); ++i) {
      // Three partitions a, b and c read "a, b and c": the comma goes before index 1, the "and"
      // before index 2, the last.
      if (i > 0) facts += i + 1 == partitions.size() ? L" and " : L", ";
      facts += WideFromUtf8(partitions[i]);
    }
  }
  return NameOf(disk) + L" is not empty: " + facts +
         L".\nEverything on it will be lost: its partitions, their files and the partition table. Write over it?";
}

std::wstring MountedSourceWarning(const std::wstring& sourcePath) {
  const NamedDisk disk = InspectNamedDisk(sourcePath);
  // A disk mounted only for reading gives no warning, since the copy cannot be overtaken by writes
  // through that mount.
  if (!disk.Use.MountedWritable) return {};
  return NameOf(disk) + L" has a file system mounted for writing at " + WideFromUtf8(disk.Use.MountPoint) +
         L": what is written to it during the copy can leave the image inconsistent. Unmount it first, or mount "
         L"it read-only. Copy it anyway?";
}

std::wstring TargetInUseText(const std::wstring& targetPath) {
  const NamedDisk disk = InspectNamedDisk(targetPath);
  if (!disk.Use.InUse()) return {};
  const std::wstring device = WideFromUtf8(disk.Use.MountedDevice.empty() ? disk.Node : disk.Use.MountedDevice);
  // Here the mount point is the word "swap" and no path, so it needs a sentence of its own.
  if (disk.Use.MountPoint == "swap") return L"It is in use: " + device + L" is used as swap";
  return L"It is in use: " + device + L" is mounted on " + WideFromUtf8(disk.Use.MountPoint);
}

// CheckRoomForImage asks this only for an uncompressed image with known free space below `needed`,
// which may be just a lower bound of the source's size.
std::wstring LowSpaceQuestion(const std::wstring& targetPath, std::int64_t needed, std::int64_t free) {
  return (boost::wformat(L"The image %s needs up to %s, and its file system has %s free. Blocks of zeros take no "
                         L"room, so it may still fit. Write it anyway?") %
          targetPath % FormatByteSize(needed) % FormatByteSize(free))
      .str();
}

std::wstring IncompleteSourceQuestion(const std::wstring& sourcePath) {
  return sourcePath + L" is an incomplete image, left by a copy that did not complete: its end is missing.\nWrite it "
                      L"anyway?";
}

}  // namespace velbrook
