// Linux block devices behind the raw disk interface.
#include "engine/system/raw_disk.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "engine/system/disk_numbering.h"
#include "engine/system/disk_service.h"
#include "engine/system/sysfs_attribute.h"
#include "engine/base/physical_drive_path.h"
#include "engine/base/text_encoding.h"

namespace velbrook {
namespace {

// Direct I/O wants buffers, offsets and lengths aligned to the logical block size; a page is
// a multiple of every block size in use.
constexpr std::size_t DirectAlignment = 4096;

// The value of a decimal text; false when it is empty, not all digits, or too large.
template <typename Text>
bool ParseDecimal(const Text& text, std::uint64_t& value) {
  if (text.empty()) return false;
  value = 0;
  for (auto c : text) {
    if (c < '0' || c > '9') return false;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

DiskIoResult PreadFull(int fd, void* buffer, std::size_t length, std::int64_t offset) {
  auto* bytes = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd, bytes + done, length - done, offset + static_cast<std::int64_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return {static_cast<std::int64_t>(done), errno};
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return {static_cast<std::int64_t>(done), 0};
}

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// One direct read of the whole request into an aligned bounce buffer.
DiskIoResult DirectReread(int directFd, std::int64_t offset, void* buffer, std::size_t length) {
  const std::size_t rounded = (length + DirectAlignment - 1) / DirectAlignment * DirectAlignment;
  std::unique_ptr<void, FreeDeleter> bounce(std::aligned_alloc(DirectAlignment, rounded));
  if (!bounce) return {0, ENOMEM};
  DiskIoResult r = PreadFull(directFd, bounce.get(), length, offset);
  if (r.Failed()) return {0, r.Error};
  std::memcpy(buffer, bounce.get(), static_cast<std::size_t>(r.Count));
  return r;
}

}  // namespace

std::string DiskNodeForPath(const std::wstring& path, const std::string& sysfsRoot) {
  const std::wstring digits = PhysicalDriveDigits(path);
  if (digits.empty()) return Utf8FromWide(path);
  std::uint64_t wanted = 0;
  if (!ParseDecimal(digits, wanted)) return {};
  try {
    // The disk list's own numbering, so that a listed number opens the listed disk.
    for (const NumberedDisk& disk : NumberDisks(sysfsRoot)) {
      if (disk.Number == wanted) return disk.Node;
    }
  } catch (const SysfsFailure&) {
    // The disks cannot be told apart: the number names none of them.
  }
  return {};
}

bool NamesBlockDevice(const std::wstring& path) {
  if (path.empty()) return false;
  struct stat st {};
  return ::stat(Utf8FromWide(path).c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

DiskOpenResult OpenDisk(const std::wstring& path, DiskRole role) {
  const std::string node = DiskNodeForPath(path);
  if (node.empty()) return {{}, ENOENT, {}};

  const int flags = role == DiskRole::Source ? (O_RDONLY | O_CLOEXEC) : (O_RDWR | O_EXCL | O_CLOEXEC);
  int fd = ::open(node.c_str(), flags);
  int directFd = -1;
  bool fromService = false;
  if (fd < 0) {
    const int openError = errno;
    // A user without the right to the device node asks the disk service, which asks polkit.
    if (openError != EACCES && openError != EPERM) return {{}, openError, {}};
    const ServiceOpenResult served = OpenDiskThroughService(node, role);
    if (!served.Answered) return {{}, openError, {}};
    if (served.Fd < 0) return {{}, served.Error, served.Reason};
    fd = served.Fd;
    directFd = served.DirectFd;
    fromService = true;
  }

  // The descriptor must be the block device the node names, whoever opened it.
  struct stat st {};
  struct stat named {};
  int statError = ::fstat(fd, &st) != 0 ? errno : (S_ISBLK(st.st_mode) ? 0 : ENOTBLK);
  if (statError == 0 && fromService &&
      (::stat(node.c_str(), &named) != 0 || !S_ISBLK(named.st_mode) || named.st_rdev != st.st_rdev)) {
    statError = ENODEV;
  }
  struct stat direct {};
  if (directFd >= 0 && (statError != 0 || ::fstat(directFd, &direct) != 0 || direct.st_rdev != st.st_rdev)) {
    ::close(directFd);
    directFd = -1;
  }
  if (statError != 0) {
    ::close(fd);
    return {{}, statError, {}};
  }

  DiskHandle disk;
  disk.Fd = fd;
  disk.Writable = role == DiskRole::Target;
  // Without it a failed buffered read cannot be checked block-exactly and a target is read
  // back another way; the job goes on either way. The target's own descriptor holds the disk
  // exclusively, so this one is opened through it: it reaches the very device checked above.
  // The disk service gave it already, since reopening needs the right to the node.
  disk.DirectFd = directFd;
  if (!fromService) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    disk.DirectFd = ::open(self.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
    if (disk.DirectFd < 0 && errno == ENOENT) disk.DirectFd = ::open(node.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
  }
  return {disk, 0, {}};
}

DiskSizeResult QueryDiskSize(const DiskHandle& disk) {
  std::uint64_t size = 0;
  if (::ioctl(disk.Fd, BLKGETSIZE64, &size) != 0) return {-1, errno};
  return {static_cast<std::int64_t>(size), 0};
}

DiskSizeResult DiskSizeWithoutOpening(const std::wstring& path, const std::string& sysfsRoot) {
  const std::string node = DiskNodeForPath(path, sysfsRoot);
  if (node.empty()) return {-1, ENOENT};
  struct stat st {};
  if (::stat(node.c_str(), &st) != 0) return {-1, errno};
  if (!S_ISBLK(st.st_mode)) return {-1, ENOTBLK};
  // The device numbers lead to the disk's folder whatever the node is called.
  const std::filesystem::path folder = BlockDeviceFolder(sysfsRoot, st.st_rdev);
  try {
    const std::optional<std::uint64_t> sectors = ReadSysfsNumber(folder / "size");
    if (!sectors) return {-1, ENOENT};
    // sysfs counts 512-byte sectors whatever the disk's own sector size.
    if (*sectors > static_cast<std::uint64_t>(INT64_MAX) / 512) return {-1, EOVERFLOW};
    return {static_cast<std::int64_t>(*sectors * 512), 0};
  } catch (const SysfsFailure& failure) {
    return {-1, failure.Code};
  }
}

DiskIoResult ReadFirstSector(const DiskHandle& disk, std::byte (&sector)[FirstSectorSize]) {
  DiskIoResult r = ReadDiskAt(disk, 0, sector, FirstSectorSize);
  if (!r.Failed() && r.Count != static_cast<std::int64_t>(FirstSectorSize)) r.Error = EIO;
  return r;
}

DiskIoResult ReadDiskAt(const DiskHandle& disk, std::int64_t offset, void* buffer, std::size_t length) {
  const DiskIoResult buffered = PreadFull(disk.Fd, buffer, length, offset);
  if (!buffered.Failed() && buffered.Count == static_cast<std::int64_t>(length)) return buffered;
  if (disk.DirectFd < 0) return buffered.Failed() ? DiskIoResult{0, buffered.Error} : buffered;

  const DiskIoResult direct = DirectReread(disk.DirectFd, offset, buffer, length);
  if (direct.Error == EINVAL) {
    // The request is not aligned for direct I/O; the buffered outcome is all there is.
    return buffered.Failed() ? DiskIoResult{0, buffered.Error} : buffered;
  }
  return direct;
}

DiskIoResult ReadDiskUncachedAt(const DiskHandle& disk, std::int64_t offset, void* buffer, std::size_t length) {
  const std::size_t rounded = (length + DirectAlignment - 1) / DirectAlignment * DirectAlignment;
  if (disk.DirectFd >= 0) {
    DiskIoResult r = PreadFull(disk.DirectFd, buffer, rounded, offset);
    // A disk whose size is not a multiple of the alignment ends inside the last piece.
    if (r.Error == EINVAL && rounded != length) r = PreadFull(disk.DirectFd, buffer, length, offset);
    if (r.Error != EINVAL) {
      if (r.Count > static_cast<std::int64_t>(length)) r.Count = static_cast<std::int64_t>(length);
      return r;
    }
  }
  // Without direct I/O: the pages of the range are clean after a flush, and dropping them
  // makes the next read go to the device.
  (void)::posix_fadvise(disk.Fd, offset, static_cast<off_t>(length), POSIX_FADV_DONTNEED);
  return PreadFull(disk.Fd, buffer, length, offset);
}

DiskIoResult WriteDiskAt(const DiskHandle& disk, std::int64_t offset, const void* buffer, std::size_t length) {
  const auto* bytes = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pwrite(disk.Fd, bytes + done, length - done, offset + static_cast<std::int64_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return {static_cast<std::int64_t>(done), errno};
    }
    if (n == 0) return {static_cast<std::int64_t>(done), ENOSPC};
    done += static_cast<std::size_t>(n);
  }
  return {static_cast<std::int64_t>(done), 0};
}

SystemError FlushDisk(const DiskHandle& disk) {
  if (!disk.Valid()) return EBADF;
  return ::fsync(disk.Fd) == 0 ? 0 : errno;
}

SystemError RereadPartitionTable(const DiskHandle& disk) {
  if (!disk.Valid()) return EBADF;
  // The kernel takes the request from the descriptor that holds the disk exclusively.
  return ::ioctl(disk.Fd, BLKRRPART) == 0 ? 0 : errno;
}

bool DiskGoneError(const SystemError& error) {
  return error == SystemError(ENODEV) || error == SystemError(ENXIO) || error == SystemError(ENOMEDIUM);
}

bool DiskStillPresent(const DiskHandle& disk, const std::string& sysfsRoot) {
  struct stat st {};
  if (!disk.Valid() || ::fstat(disk.Fd, &st) != 0 || !S_ISBLK(st.st_mode)) return false;

  const std::filesystem::path folder = BlockDeviceFolder(sysfsRoot, st.st_rdev);
  std::error_code ec;
  if (std::filesystem::is_directory(folder.parent_path(), ec)) {
    // An error other than "not there" (a permission, say) proves nothing.
    if (!std::filesystem::exists(folder, ec) && !ec) return false;
  }

  std::uint64_t size = 0;
  if (::ioctl(disk.Fd, BLKGETSIZE64, &size) != 0) return !DiskGoneError(errno);
  return size > 0;
}

SystemError CloseDisk(DiskHandle& disk) {
  SystemError error;
  if (disk.Valid() && disk.Writable && ::fsync(disk.Fd) != 0) error = errno;
  if (disk.Fd >= 0 && ::close(disk.Fd) != 0 && !error) error = errno;
  if (disk.DirectFd >= 0) ::close(disk.DirectFd);
  disk = DiskHandle{};
  return error;
}

}  // namespace velbrook
