#pragma once
// Raw access to whole disks at byte offsets. One small implementation per operating system
// (raw_disk_linux.cpp, raw_disk_windows.cpp); everything above this header is portable.
//
// A disk is named either `\\.\PhysicalDriveN`, where N is the disk number that the disk list
// shows, or, on Linux, by its block device node (/dev/sdb, /dev/disk/by-id/...).
//
// Every operation reports the operating system's reason (an errno value, or a Win32 code on
// Windows) so that the caller can show it to the user. No operation throws. The errno values
// named below are Linux's; Windows gives its own codes for the same cases.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/system_error.h"

namespace velbrook {

// An open disk. Holds plain descriptors so that the job record can keep one in a field and
// a thread can use it without ownership games; CloseDisk is explicit because closing a target
// flushes it, and a failed flush must reach the report.
struct DiskHandle {
#ifdef _WIN32
  void* Device = nullptr;  // the disk's HANDLE; nullptr when closed
  // A second HANDLE opened without buffering, for the same uses as DirectFd below.
  void* Unbuffered = nullptr;
  // The target's volumes, locked and dismounted: they stay locked until the disk is closed.
  std::vector<void*> LockedVolumes;

  [[nodiscard]] bool Valid() const { return Device != nullptr; }
#else
  int Fd = -1;
  // A second descriptor opened for direct I/O: a source disk re-reads through it a block that
  // the buffered read could not deliver in full (see ReadDiskAt), a target disk is read back
  // through it (see ReadDiskUncachedAt). -1 where the device refuses direct I/O.
  int DirectFd = -1;

  [[nodiscard]] bool Valid() const { return Fd >= 0; }
#endif
  bool Writable = false;
};

enum class DiskRole {
  Source,  // read-only, so a write-protected card can still be read
  Target,  // read-write and exclusive: a mounted or otherwise held disk is refused
};

struct DiskOpenResult {
  DiskHandle Handle;  // invalid on failure
  SystemError Error;  // when Handle is invalid
  // The disk service's own words when it refused the disk (empty otherwise): shown instead of
  // the errno text.
  std::wstring Reason;
};

struct DiskSizeResult {
  std::int64_t Size = -1;  // bytes; -1 on failure
  SystemError Error;
};

// The outcome of a transfer: how many bytes were moved, and the reason it stopped short.
// Error 0 with Count below the request means the device ended.
struct DiskIoResult {
  std::int64_t Count = 0;
  SystemError Error;

  [[nodiscard]] bool Failed() const { return Error.Failed(); }
};

inline constexpr std::size_t FirstSectorSize = 512;

// Opens a disk by its program path or device node. A path that names no disk fails with
// ENOENT; a path that is not a block device fails with ENOTBLK.
[[nodiscard]] DiskOpenResult OpenDisk(const std::wstring& path, DiskRole role);

// The block device node that a disk path names, without opening it: `\\.\PhysicalDriveN` is
// looked up in `sysfsRoot` by the disk number the disk list shows (disk_numbering.h); any
// other text is returned as it is. Empty when the number names no listed disk.
[[nodiscard]] std::string DiskNodeForPath(const std::wstring& path, const std::string& sysfsRoot = "/sys");

// Whether `path` reaches a block device, however it is spelled: a symlink to a device node,
// "//dev/sdb", "/dev/./sdb", "/dev/block/8:16". Looks only (symlinks followed); a path that
// cannot be looked at names none.
[[nodiscard]] bool NamesBlockDevice(const std::wstring& path);

// The size of the disk in bytes. Fails (ENOTTY) on a handle that is not a block device.
[[nodiscard]] DiskSizeResult QueryDiskSize(const DiskHandle& disk);

// The size the system gives for the disk at `path`, read without opening it: a user who may
// open a disk only through the disk service still learns its size this way. Fails with
// ENOENT for a path that names no disk, ENOTBLK for one that is not a block device.
[[nodiscard]] DiskSizeResult DiskSizeWithoutOpening(const std::wstring& path, const std::string& sysfsRoot = "/sys");

// Reads the first 512 bytes; succeeds only with all 512.
[[nodiscard]] DiskIoResult ReadFirstSector(const DiskHandle& disk, std::byte (&sector)[FirstSectorSize]);

// Reads `length` bytes at `offset` into `buffer`.
// Contract: the bytes delivered are exactly the disk's bytes. A block that holds an unreadable
// sector fails as a whole (Error set, Count 0); its readable neighbours are never failed or
// shortened on its account. Buffered reads can do both, through kernel read-ahead, so a
// buffered read that fails or comes back short is repeated once with direct I/O, which fails
// exactly the requests that touch a bad sector.
[[nodiscard]] DiskIoResult ReadDiskAt(const DiskHandle& disk, std::int64_t offset, void* buffer, std::size_t length);

// Reads `length` bytes at `offset` as the device holds them, past the page cache, so that a
// disk that lost or altered what was written to it cannot pass for sound on the strength of
// the cached pages the data was written from. Uses direct I/O; where the device refused it,
// drops the range's cached pages (written back by a flush before) and reads it buffered.
// `buffer` must be aligned to UncachedReadAlignment and hold `length` rounded up to a multiple
// of it: direct I/O reads whole aligned pieces. Count is at most `length`; a short count with
// Error 0 means the device ended.
inline constexpr std::size_t UncachedReadAlignment = 4096;
[[nodiscard]] DiskIoResult ReadDiskUncachedAt(const DiskHandle& disk, std::int64_t offset, void* buffer,
                                              std::size_t length);

// Writes `length` bytes at `offset`. Count is what was written; a full disk gives a short
// count and ENOSPC.
[[nodiscard]] DiskIoResult WriteDiskAt(const DiskHandle& disk, std::int64_t offset, const void* buffer, std::size_t length);

// Flushes what was written to a target disk down to the device. The result is the reason of a
// failed flush, else no error.
[[nodiscard]] SystemError FlushDisk(const DiskHandle& disk);

// Tells the system that the disk's partition table may have changed, so that it reads the one
// now on the disk (its partitions come and go accordingly) rather than keeping the old one until
// the disk is plugged in again. Call it after a flush. Its failure is no failure of what was
// written: a partition still held elsewhere (EBUSY), a loop device without partition scanning
// (EINVAL) or a user without the right to ask (EACCES) keep the old view.
[[nodiscard]] SystemError RereadPartitionTable(const DiskHandle& disk);

// Whether a failed transfer's errno says that the disk itself is gone (unplugged, or its
// medium taken out) rather than that a sector is bad: ENODEV, ENXIO and ENOMEDIUM.
[[nodiscard]] bool DiskGoneError(const SystemError& error);

// Whether the disk behind an open handle is still attached: its node under
// `sysfsRoot`/dev/block (named MAJOR:MINOR) exists and it reports a size above 0. A disk that
// was unplugged loses its node; a reader whose card was taken out, or a detached loop device,
// reports size 0. Where `sysfsRoot` has no dev/block folder at all the size alone decides, so
// that a system without sysfs never takes a bad sector for a removed disk.
[[nodiscard]] bool DiskStillPresent(const DiskHandle& disk, const std::string& sysfsRoot = "/sys");

// Closes the disk and leaves the handle invalid. A writable disk is flushed first: the
// result is the reason of a failed flush or close, else no error. Closing an invalid handle is a
// no-op.
[[nodiscard]] SystemError CloseDisk(DiskHandle& disk);

}  // namespace velbrook
