#include "engine/system/disk_numbering.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>

#include "engine/system/sysfs_attribute.h"

namespace velbrook {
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

bool SaysYes(const fs::path& file) {
  const std::optional<std::string> content = ReadSysfsAttribute(file);
  return content && TrimSysfsText(*content) == "1";
}

struct Candidate {
  NumberedDisk Disk;  // all but Number
  std::optional<std::uint64_t> DiskSequence;
};

// The disk, or nothing when it is not one that a user could copy.
std::optional<Candidate> ReadCandidate(const fs::path& folder, const std::string& name) {
  if (IsMemoryDisk(name) || IsMmcHardwareArea(name)) return std::nullopt;
  if (Exists(folder / "partition") || SaysYes(folder / "hidden")) return std::nullopt;

  Candidate candidate;
  NumberedDisk& disk = candidate.Disk;
  disk.Name = name;
  disk.Folder = folder;
  disk.Node = DeviceNodeOfKernelName(name);
  disk.Loop = IsNumbered(name, "loop");
  if (disk.Loop) {
    const std::optional<std::string> backing = ReadSysfsAttribute(folder / "loop" / "backing_file");
    if (!backing) return std::nullopt;  // not attached
    disk.BackingFile = TrimSysfsText(*backing);
    if (disk.BackingFile.empty()) return std::nullopt;
  } else {
    if (!Exists(folder / "device")) return std::nullopt;
    const std::optional<std::string> type = ReadDescriptiveAttribute(folder / "device" / "type");
    if (type && TrimSysfsText(*type) == ScsiTypeOptical) return std::nullopt;
  }

  std::error_code error;
  disk.RealFolder = fs::canonical(folder, error);
  if (error) {
    if (!Exists(folder)) return std::nullopt;  // unplugged while we looked
    throw SysfsFailure{"Cannot resolve " + folder.string() + ": " + error.message(), error.value()};
  }

  const std::uint64_t sectors = ReadSysfsNumber(folder / "size").value_or(0);
  if (sectors > std::numeric_limits<std::uint64_t>::max() / SectorBytes) {
    throw SysfsFailure{"Unexpected content in " + (folder / "size").string() + ": more sectors than 64 bits of bytes hold",
                       EINVAL};
  }
  disk.Bytes = sectors * SectorBytes;
  if (disk.Loop && disk.Bytes == 0) return std::nullopt;  // attached to an empty file: nothing to copy

  candidate.DiskSequence = ReadSysfsNumber(folder / "diskseq");
  // The program names a disk by a 32-bit signed number; a larger sequence number could only
  // be cut to a number that names no disk or another one.
  if (candidate.DiskSequence &&
      *candidate.DiskSequence > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    return std::nullopt;
  }
  return candidate;
}

}  // namespace

std::vector<NumberedDisk> NumberDisks(const std::string& sysfsRoot) {
  const fs::path blockDir = fs::path(sysfsRoot) / "block";
  std::error_code error;
  fs::directory_iterator entries(blockDir, error);
  if (error) throw SysfsFailure{"Cannot list the disks in " + blockDir.string() + ": " + error.message(), error.value()};

  std::vector<Candidate> candidates;
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (auto candidate = ReadCandidate(entries->path(), entries->path().filename().string())) {
      candidates.push_back(std::move(*candidate));
    }
  }
  if (error) throw SysfsFailure{"Cannot list the disks in " + blockDir.string() + ": " + error.message(), error.value()};

  std::sort(candidates.begin(), candidates.end(),
            [](const Candidate& a, const Candidate& b) { return a.Disk.Name < b.Disk.Name; });
  std::vector<NumberedDisk> disks;
  disks.reserve(candidates.size());
  for (std::size_t position = 0; position < candidates.size(); ++position) {
    NumberedDisk& disk = candidates[position].Disk;
    disk.Number = static_cast<std::uint32_t>(candidates[position].DiskSequence.value_or(position));
    disks.push_back(std::move(disk));
  }
  return disks;
}

}  // namespace velbrook
