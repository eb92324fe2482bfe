/*
 * Builds a small sysfs tree in a temporary folder, which a test then hands to the disk provider as
 * its root. The constructor makes the block folder, which AddDisk needs for its links, and AddDisk
 * writes attributes through WriteFile.
 */
#include "scratch_sysfs.h"

#include <fstream>
#include <stdexcept>

namespace velbrook::test {

namespace fs = std::filesystem;

std::string RecordedSysfs(std::string_view caseName) { return std::string(VELBROOK_SYSFS_DATA_DIR) + "/" + std::string(caseName); }

ScratchSysfs::ScratchSysfs() : base_("velbrook-disks") {
  root_ = (base_ / "usb3" / "sysfs").string();
  fs::create_directories(fs::path(root_) / "block");
}

ScratchSysfs::~ScratchSysfs() = default;

fs::path ScratchSysfs::AddDisk(std::string_view chain, std::string_view name, std::uint64_t sectors,
                               std::optional<std::uint64_t> diskSequence) {
  const fs::path relative = fs::path("devices") / chain / name;
  const fs::path disk = fs::path(root_) / relative;
  fs::create_directories(disk / "device");
  WriteFile(disk / "size", std::to_string(sectors) + "\n");
  WriteFile(disk / "removable", "0\n");
  if (diskSequence) WriteFile(disk / "diskseq", std::to_string(*diskSequence) + "\n");
  // The link target is relative to the block folder: block/sda leads to ../devices/<chain>/sda,
  // the shape of the kernel's own links.
  fs::create_directory_symlink(fs::path("..") / relative, fs::path(root_) / "block" / name);
  return disk;
}

void ScratchSysfs::WriteFile(const fs::path& file, std::string_view content) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // A throw here stops the test at the broken setup, not at a puzzling listing later.
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace velbrook::test
