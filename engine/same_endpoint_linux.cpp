/*
 * Reduces each path to an identity obtained through stat and compares the two. A block device
 * counts as its whole disk, so a partition matches its disk. Any other path counts as its file
 * system's device and inode, which hard links share and symlinks lead to.
 */
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <optional>
#include <string>

#include "raw_disk.h"
#include "same_endpoint.h"
#include "text_encoding.h"

namespace velbrook {
namespace {

struct Identity {
  bool Block = false;
  dev_t Device = 0;  // block devices: the whole disk that holds them
  ino_t Inode = 0;
};

// The whole disk a block device belongs to: a partition's sysfs folder sits inside its disk's.
dev_t WholeDisk(dev_t device) {
  const std::string base = "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
  if (!std::ifstream(base + "/partition")) return device;
  // The sysfs entry is a symlink, so ".." is the real parent folder: for partition 8:1 the file
  // there reads 8:0.
  std::ifstream parentDev(base + "/../dev");
  unsigned maj = 0, min = 0;
  char colon = 0;
  if (parentDev >> maj >> colon >> min && colon == ':') return makedev(maj, min);
  return device;
}

std::optional<Identity> IdentityOf(const std::wstring& path, EndpointKind kind) {
  const std::string name = kind == EndpointKind::Disk ? DiskNodeForPath(path) : Utf8FromWide(path);
  struct stat st {};
  if (name.empty() || ::stat(name.c_str(), &st) != 0) return std::nullopt;
  if (S_ISBLK(st.st_mode)) return Identity{true, WholeDisk(st.st_rdev), 0};
  return Identity{false, st.st_dev, st.st_ino};
}

}  // namespace

bool NameSameData(const std::wstring& source, EndpointKind sourceKind, const std::wstring& target,
                  EndpointKind targetKind) {
  const auto a = IdentityOf(source, sourceKind);
  const auto b = IdentityOf(target, targetKind);
  // A path without an identity, such as a target not created yet, matches nothing.
  if (!a || !b || a->Block != b->Block) return false;
  return a->Device == b->Device && a->Inode == b->Inode;
}

}  // namespace velbrook
