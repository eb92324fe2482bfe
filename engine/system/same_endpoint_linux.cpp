#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

#include "engine/system/raw_disk.h"
#include "engine/system/same_endpoint.h"
#include "engine/base/text_encoding.h"

namespace velbrook {
namespace {

struct Identity {
  bool Block = false;
  dev_t Device = 0;  // block devices: the whole disk that holds them
  ino_t Inode = 0;
};

std::string SysfsFolder(dev_t device) {
  return "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

// The whole disk a block device belongs to: a partition's sysfs folder sits inside its disk's.
dev_t WholeDisk(dev_t device) {
  const std::string base = SysfsFolder(device);
  if (!std::ifstream(base + "/partition")) return device;
  std::ifstream parentDev(base + "/../dev");
  unsigned maj = 0, min = 0;
  char colon = 0;
  if (parentDev >> maj >> colon >> min && colon == ':') return makedev(maj, min);
  return device;
}

std::optional<Identity> IdentityOfName(const std::string& name, int loopDepth);

// A loop device holds the data of its backing file: it is that file, or, for a loop device
// over another block device, that device. `node` names the loop device or one of its
// partitions. Nothing when `disk` is no attached loop device.
std::optional<Identity> LoopBacking(const std::string& node, dev_t disk, int loopDepth) {
  const std::string backingFile = SysfsFolder(disk) + "/loop/backing_file";
  std::ifstream backing(backingFile);
  std::string backingPath;
  if (!backing || !std::getline(backing, backingPath) || backingPath.empty()) return std::nullopt;

  // The device and inode of the file the kernel holds: right even when the file has since been
  // renamed or replaced under its old name. A backing block device (rdevice set) is followed
  // by its name, since it may be a loop device itself.
  const int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    loop_info64 info{};
    const bool known = ::ioctl(fd, LOOP_GET_STATUS64, &info) == 0;
    ::close(fd);
    if (known && info.lo_rdevice == 0) {
      return Identity{false, static_cast<dev_t>(info.lo_device), static_cast<ino_t>(info.lo_inode)};
    }
  }
  // Not allowed to open the device, or a device behind it: the backing file by the name the
  // kernel gives for it.
  if (loopDepth <= 0) return std::nullopt;
  return IdentityOfName(backingPath, loopDepth - 1);
}

std::optional<Identity> IdentityOfName(const std::string& name, int loopDepth) {
  struct stat st {};
  if (name.empty() || ::stat(name.c_str(), &st) != 0) return std::nullopt;
  if (!S_ISBLK(st.st_mode)) return Identity{false, st.st_dev, st.st_ino};
  const dev_t disk = WholeDisk(st.st_rdev);
  if (auto backing = LoopBacking(name, disk, loopDepth)) return backing;
  return Identity{true, disk, 0};
}

// A loop device may sit on a file or on another loop device; a few levels are enough for any
// real stack and keep a strange one from looping.
constexpr int LoopDepth = 8;

std::optional<Identity> IdentityOf(const std::wstring& path, EndpointKind kind) {
  return IdentityOfName(kind == EndpointKind::Disk ? DiskNodeForPath(path) : Utf8FromWide(path), LoopDepth);
}

}  // namespace

bool NameSameData(const std::wstring& source, EndpointKind sourceKind, const std::wstring& target,
                  EndpointKind targetKind) {
  const auto a = IdentityOf(source, sourceKind);
  const auto b = IdentityOf(target, targetKind);
  if (!a || !b || a->Block != b->Block) return false;
  return a->Device == b->Device && a->Inode == b->Inode;
}

}  // namespace velbrook
