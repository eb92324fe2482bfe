// Windows disks behind the raw disk interface: `\\.\PhysicalDriveN` opened by its name.
#include "engine/system/raw_disk.h"
#include "engine/system/windows_names.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwctype>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/base/aligned_memory.h"
#include "engine/base/physical_drive_path.h"
#include "engine/base/text_encoding.h"

namespace velbrook {
namespace {

// One ReadFile or WriteFile moves at most this much: a DWORD count, and a multiple of every
// sector size so that an unbuffered transfer stays aligned from piece to piece.
constexpr std::size_t MaxTransfer = std::size_t{1} << 30;
// Where the disk does not say its sector size, a size that every sector size divides.
constexpr std::size_t FallbackSectorSize = 4096;
// Disks and volumes are open to the system all the time: every handle shares reading and writing.
constexpr DWORD Shared = FILE_SHARE_READ | FILE_SHARE_WRITE;

SystemError LastError() { return SystemError::FromWin32(GetLastError()); }

constexpr SystemError InvalidParameter = SystemError::FromWin32(ERROR_INVALID_PARAMETER);
constexpr SystemError DiskFull = SystemError::FromWin32(ERROR_DISK_FULL);

HANDLE AsHandle(void* handle) { return static_cast<HANDLE>(handle); }

// A synchronous handle takes the position of each transfer from its OVERLAPPED and returns
// when the transfer is done, so no file pointer is shared between the reader and the writer.
OVERLAPPED At(std::int64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  return at;
}

std::size_t RoundUp(std::size_t value, std::size_t unit) { return (value + unit - 1) / unit * unit; }

DiskIoResult ReadFull(HANDLE handle, void* buffer, std::size_t length, std::int64_t offset) {
  auto* bytes = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < length) {
    const auto ask = static_cast<DWORD>(std::min(length - done, MaxTransfer));
    OVERLAPPED at = At(offset + static_cast<std::int64_t>(done));
    DWORD got = 0;
    if (!ReadFile(handle, bytes + done, ask, &got, &at)) {
      const DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF) break;  // a positioned read at or past the end
      return {static_cast<std::int64_t>(done), SystemError::FromWin32(error)};
    }
    if (got == 0) break;
    done += got;
  }
  return {static_cast<std::int64_t>(done), {}};
}

DiskIoResult WriteFull(HANDLE handle, const void* buffer, std::size_t length, std::int64_t offset) {
  const auto* bytes = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < length) {
    const auto ask = static_cast<DWORD>(std::min(length - done, MaxTransfer));
    OVERLAPPED at = At(offset + static_cast<std::int64_t>(done));
    DWORD put = 0;
    if (!WriteFile(handle, bytes + done, ask, &put, &at)) return {static_cast<std::int64_t>(done), LastError()};
    if (put == 0) return {static_cast<std::int64_t>(done), DiskFull};
    done += put;
  }
  return {static_cast<std::int64_t>(done), {}};
}

// Large enough for the geometry and the partition and detection data that some drivers append.
union GeometryBuffer {
  DISK_GEOMETRY_EX Geometry;
  BYTE Room[512];
};

std::optional<DISK_GEOMETRY_EX> GeometryOf(HANDLE handle) {
  GeometryBuffer buffer{};
  DWORD got = 0;
  if (!DeviceIoControl(handle, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &buffer, sizeof buffer, &got, nullptr)) {
    return std::nullopt;
  }
  return buffer.Geometry;
}

// Unbuffered transfers must start and end on sector boundaries, from a sector-aligned buffer.
std::size_t SectorSize(HANDLE handle) {
  const auto geometry = GeometryOf(handle);
  const std::size_t size = geometry ? geometry->Geometry.BytesPerSector : 0;
  const bool usable = size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
  return usable ? size : FallbackSectorSize;
}

// A bounce buffer for whole sectors, aligned as unbuffered transfers need.
AlignedBlock AllocateSectors(std::size_t size, std::size_t sector) {
  return AllocateAligned(std::max(sector, UncachedReadAlignment), size);
}

// Reads `length` bytes at `offset` through the unbuffered handle: the whole sectors around the
// range into a bounce buffer, then the range out of it. Count 0 on failure: the request fails
// as a whole.
DiskIoResult ReadUnbuffered(const DiskHandle& disk, std::int64_t offset, void* buffer, std::size_t length) {
  if (length == 0) return {};
  const std::size_t sector = SectorSize(AsHandle(disk.Device));
  const auto head = static_cast<std::size_t>(static_cast<std::uint64_t>(offset) % sector);
  const std::size_t span = RoundUp(head + length, sector);
  AlignedBlock bounce = AllocateSectors(span, sector);
  if (!bounce) return {0, ENOMEM};
  const std::int64_t start = offset - static_cast<std::int64_t>(head);
  const DiskIoResult r = ReadFull(AsHandle(disk.Unbuffered), bounce.get(), span, start);
  if (r.Failed()) return {0, r.Error};
  const auto got = static_cast<std::size_t>(r.Count);
  const std::size_t count = got > head ? std::min(got - head, length) : 0;
  std::memcpy(buffer, bounce.get() + head, count);
  return {static_cast<std::int64_t>(count), {}};
}

// A disk takes only whole sectors: a write that starts or ends inside one (the last block of an
// image whose size is no multiple of the sector size) rewrites the sectors it touches, with
// their other bytes as the disk holds them.
DiskIoResult WriteWholeSectors(const DiskHandle& disk, std::int64_t offset, const void* buffer, std::size_t length,
                               std::size_t sector) {
  const auto head = static_cast<std::size_t>(static_cast<std::uint64_t>(offset) % sector);
  const std::size_t span = RoundUp(head + length, sector);
  const std::int64_t start = offset - static_cast<std::int64_t>(head);
  AlignedBlock bounce = AllocateSectors(span, sector);
  if (!bounce) return {0, ENOMEM};
  const DiskIoResult old = ReadFull(AsHandle(disk.Device), bounce.get(), span, start);
  if (old.Failed()) return {0, old.Error};
  std::memcpy(bounce.get() + head, buffer, length);
  // What ends before the sector does (a file behind the disk name) is not made longer.
  const std::size_t put = std::max(static_cast<std::size_t>(old.Count), head + length);
  const DiskIoResult w = WriteFull(AsHandle(disk.Device), bounce.get(), put, start);
  const std::int64_t ours = std::clamp<std::int64_t>(w.Count - static_cast<std::int64_t>(head), 0,
                                                     static_cast<std::int64_t>(length));
  return {ours, w.Error};
}

// Wine answers no disk ioctl for a disk name that leads to an image file, so the tests that run
// under Wine set VELBROOK_DISK_SIZE_FROM_END=1: the size is read from the end of that file, and
// writes stop there as at a disk's end. Never without the switch: on Windows a handle that
// cannot say its size is no disk of any size.
bool SizeFromEndAllowed() {
  wchar_t value[4] = {};
  return GetEnvironmentVariableW(L"VELBROOK_DISK_SIZE_FROM_END", value, 4) == 1 && value[0] == L'1';
}

DiskSizeResult SizeOf(HANDLE handle) {
  GET_LENGTH_INFORMATION length{};
  DWORD got = 0;
  if (DeviceIoControl(handle, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length, &got, nullptr)) {
    return {length.Length.QuadPart, {}};
  }
  const SystemError error = LastError();
  // A handle opened for queries only may not ask for the length, but may ask for the geometry.
  if (const auto geometry = GeometryOf(handle)) return {geometry->DiskSize.QuadPart, {}};
  // A block device behind the name (a loop device) ends at 0 for Wine: that size is not known.
  LARGE_INTEGER end{};
  if (SizeFromEndAllowed() && GetFileSizeEx(handle, &end) && end.QuadPart > 0) return {end.QuadPart, {}};
  return {-1, error};
}

std::optional<DWORD> DeviceNumberOf(HANDLE handle) {
  STORAGE_DEVICE_NUMBER number{};
  DWORD got = 0;
  if (!DeviceIoControl(handle, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number, &got, nullptr)) {
    return std::nullopt;
  }
  return number.DeviceNumber;
}

// Whether any part of the volume lies on disk `diskNumber` (a spanned volume has several).
bool VolumeOnDisk(HANDLE volume, DWORD diskNumber) {
  // DISK_EXTENT units as storage keep the header and the extents after it aligned.
  std::vector<DISK_EXTENT> storage(8);
  auto* extents = reinterpret_cast<VOLUME_DISK_EXTENTS*>(storage.data());
  DWORD got = 0;
  while (!DeviceIoControl(volume, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, storage.data(),
                          static_cast<DWORD>(storage.size() * sizeof(DISK_EXTENT)), &got, nullptr)) {
    // A volume without disk extents (an optical or network drive) lies on no disk.
    if (GetLastError() != ERROR_MORE_DATA || extents->NumberOfDiskExtents + 1 <= storage.size()) return false;
    storage.resize(extents->NumberOfDiskExtents + 1);
    extents = reinterpret_cast<VOLUME_DISK_EXTENTS*>(storage.data());
  }
  for (DWORD i = 0; i < extents->NumberOfDiskExtents; ++i) {
    if (extents->Extents[i].DiskNumber == diskNumber) return true;
  }
  return false;
}

// How the user knows the volume: its drive letter or folder, else its volume name.
std::wstring VolumeLabel(const wchar_t* volumeName) {
  wchar_t paths[MAX_PATH + 1] = {};
  DWORD needed = 0;
  if (GetVolumePathNamesForVolumeNameW(volumeName, paths, MAX_PATH, &needed) && paths[0] != L'\0') return paths;
  return volumeName;
}

// Locks and dismounts every volume on the target disk. Windows refuses writes to the sectors of
// a mounted volume, and a file system that still holds the volume would write over the copy;
// the locks hold until the disk is closed.
SystemError LockVolumesOf(HANDLE disk, std::vector<void*>& locked, std::wstring& reason) {
  const std::optional<DWORD> diskNumber = DeviceNumberOf(disk);
  wchar_t name[MAX_PATH + 1] = {};
  // Without a disk number or a list of volumes no volume can be matched to the disk, and the
  // job goes on without locking any; so it does where no volume tells its disk extents (Wine).
  HANDLE search = diskNumber ? FindFirstVolumeW(name, MAX_PATH) : INVALID_HANDLE_VALUE;
  if (search == INVALID_HANDLE_VALUE) return {};
  SystemError error;
  do {
    // The list names each volume with a trailing backslash, which would open its root folder.
    std::wstring volume(name);
    if (!volume.empty() && volume.back() == L'\\') volume.pop_back();
    // A volume that cannot be opened even to ask where it lies is not known to be on this disk.
    HANDLE probe = CreateFileW(volume.c_str(), 0, Shared, nullptr, OPEN_EXISTING, 0, nullptr);
    if (probe == INVALID_HANDLE_VALUE) continue;
    const bool onDisk = VolumeOnDisk(probe, *diskNumber);
    CloseHandle(probe);
    if (!onDisk) continue;
    HANDLE handle = CreateFileW(volume.c_str(), GENERIC_READ | GENERIC_WRITE, Shared, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD got = 0;
    if (handle == INVALID_HANDLE_VALUE ||
        !DeviceIoControl(handle, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &got, nullptr) ||
        !DeviceIoControl(handle, FSCTL_DISMOUNT_VOLUME, nullptr, 0, nullptr, 0, &got, nullptr)) {
      error = LastError();
      if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
      reason = L"The volume " + VolumeLabel(name) + L" on this disk is in use and cannot be locked.\n" +
               SystemErrorText(error);
      break;
    }
    locked.push_back(handle);
  } while (FindNextVolumeW(search, name, MAX_PATH));
  FindVolumeClose(search);
  if (error.Failed()) {
    for (void* handle : locked) CloseHandle(AsHandle(handle));
    locked.clear();
  }
  return error;
}

// The handle for reads past the system's buffers, reaching the very device `device` is open
// on; nullptr where the device refuses unbuffered access.
void* OpenUnbuffered(HANDLE device, const std::wstring& path) {
  constexpr DWORD flags = FILE_FLAG_NO_BUFFERING | FILE_FLAG_WRITE_THROUGH;
  HANDLE handle = ReOpenFile(device, GENERIC_READ, Shared, flags);
  if (handle == INVALID_HANDLE_VALUE) {
    handle = CreateFileW(path.c_str(), GENERIC_READ, Shared, nullptr, OPEN_EXISTING, flags, nullptr);
  }
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

}  // namespace

std::string DiskNodeForPath(const std::wstring& path, const std::string& /*sysfsRoot*/) {
  // Windows opens a disk by its `\\.\PhysicalDriveN` name itself: there is no other node.
  return Utf8FromWide(path);
}

// Other names in the device namespace may reach a disk or a volume as well (`\\?\PhysicalDrive3`,
// `\\.\GLOBALROOT\Device\Harddisk3\Partition0`, `\\.\E:`). Taken for image files, they would
// be written without the checks a disk target gets; as disks, OpenDisk refuses them.
bool NamesBlockDevice(const std::wstring& path) {
  if (IsPhysicalDrivePath(path)) return true;
  if (!StartsWithNoCase(path, L"\\\\.\\") && !StartsWithNoCase(path, L"\\\\?\\")) return false;
  // Opening a pipe would connect to its server.
  if (StartsWithNoCase(std::wstring_view(path).substr(4), L"pipe\\")) return false;
  HANDLE handle = CreateFileW(path.c_str(), 0, Shared, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  // Only disks and volumes tell their geometry; a file does not, even under a device name.
  const bool device = GeometryOf(handle).has_value();
  CloseHandle(handle);
  return device;
}

DiskOpenResult OpenDisk(const std::wstring& path, DiskRole role) {
  // Only by the name the disk list gives it: another name for a disk, or a volume, is refused.
  if (!IsPhysicalDrivePath(path)) {
    return {{}, NamesBlockDevice(path) ? SystemError::FromWin32(ERROR_BAD_DEVICE) : SystemError(ENOENT), {}};
  }
  const bool target = role == DiskRole::Target;
  // A target is kept for the job by locking its volumes, not by refusing to share the disk.
  HANDLE device = CreateFileW(path.c_str(), target ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ, Shared, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) return {{}, LastError(), {}};

  DiskHandle disk;
  disk.Device = device;
  disk.Writable = target;
  if (target) {
    std::wstring reason;
    const SystemError locked = LockVolumesOf(device, disk.LockedVolumes, reason);
    if (locked.Failed()) {
      CloseHandle(device);
      return {{}, locked, reason};
    }
  }
  // Without it a failed read cannot be checked sector-exactly; the job goes on either way.
  disk.Unbuffered = OpenUnbuffered(device, path);
  return {disk, {}, {}};
}

DiskSizeResult QueryDiskSize(const DiskHandle& disk) {
  if (!disk.Valid()) return {-1, SystemError::FromWin32(ERROR_INVALID_HANDLE)};
  return SizeOf(AsHandle(disk.Device));
}

DiskSizeResult DiskSizeWithoutOpening(const std::wstring& path, const std::string& /*sysfsRoot*/) {
  if (!IsPhysicalDrivePath(path)) return {-1, ENOENT};
  // No access rights asked: the handle can answer queries only, which a user who may not read
  // the disk may still make.
  HANDLE handle = CreateFileW(path.c_str(), 0, Shared, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {-1, LastError()};
  const DiskSizeResult size = SizeOf(handle);
  CloseHandle(handle);
  return size;
}

DiskIoResult ReadFirstSector(const DiskHandle& disk, std::byte (&sector)[FirstSectorSize]) {
  DiskIoResult r = ReadDiskAt(disk, 0, sector, FirstSectorSize);
  if (!r.Failed() && r.Count != static_cast<std::int64_t>(FirstSectorSize)) r.Error = EIO;
  return r;
}

DiskIoResult ReadDiskAt(const DiskHandle& disk, std::int64_t offset, void* buffer, std::size_t length) {
  const DiskIoResult buffered = ReadFull(AsHandle(disk.Device), buffer, length, offset);
  if (!buffered.Failed() && buffered.Count == static_cast<std::int64_t>(length)) return buffered;
  const DiskIoResult outcome = buffered.Failed() ? DiskIoResult{0, buffered.Error} : buffered;
  if (disk.Unbuffered == nullptr) return outcome;

  const DiskIoResult direct = ReadUnbuffered(disk, offset, buffer, length);
  // The sector size was not the disk's: the buffered outcome is all there is.
  if (direct.Error == InvalidParameter) return outcome;
  return direct;
}

DiskIoResult ReadDiskUncachedAt(const DiskHandle& disk, std::int64_t offset, void* buffer, std::size_t length) {
  if (disk.Unbuffered != nullptr) {
    const DiskIoResult r = ReadUnbuffered(disk, offset, buffer, length);
    if (r.Error != InvalidParameter) return r;
  }
  // The system keeps no cache of its own for a disk opened by its disk name: the plain handle
  // reads the device as well, only with whatever buffers the driver may keep.
  return ReadFull(AsHandle(disk.Device), buffer, length, offset);
}

DiskIoResult WriteDiskAt(const DiskHandle& disk, std::int64_t offset, const void* buffer, std::size_t length) {
  const auto* bytes = static_cast<const char*>(buffer);
  const std::int64_t end = offset + static_cast<std::int64_t>(length);
  // Writes the part before `size` and reports the rest as no room.
  const auto upTo = [&](std::int64_t at, std::int64_t size) -> DiskIoResult {
    if (at >= size) return {at - offset, DiskFull};
    const DiskIoResult fit = WriteDiskAt(disk, at, bytes + (at - offset), static_cast<std::size_t>(size - at));
    return {at - offset + fit.Count, fit.Failed() ? fit.Error : DiskFull};
  };
  // Under the Wine switch the disk is an image file, which would grow where a disk ends.
  if (SizeFromEndAllowed()) {
    const DiskSizeResult size = QueryDiskSize(disk);
    if (size.Size >= 0 && end > size.Size) return upTo(offset, size.Size);
  }
  const DiskIoResult r = WriteFull(AsHandle(disk.Device), buffer, length, offset);
  if (!r.Failed() || NoSpaceError(r.Error)) return r;

  // A disk does not say that it is full: a write across its end fails. Its size tells.
  const DiskSizeResult size = QueryDiskSize(disk);
  if (size.Size >= 0 && end > size.Size) return upTo(offset + r.Count, size.Size);
  if (r.Error == InvalidParameter && r.Count == 0) {
    const std::size_t sector = SectorSize(AsHandle(disk.Device));
    if (static_cast<std::uint64_t>(offset) % sector != 0 || length % sector != 0) {
      return WriteWholeSectors(disk, offset, buffer, length, sector);
    }
  }
  return r;
}

SystemError FlushDisk(const DiskHandle& disk) {
  if (!disk.Valid()) return SystemError::FromWin32(ERROR_INVALID_HANDLE);
  // A handle without write access has nothing to flush and may not ask.
  if (!disk.Writable) return {};
  return FlushFileBuffers(AsHandle(disk.Device)) ? SystemError{} : LastError();
}

SystemError RereadPartitionTable(const DiskHandle& disk) {
  if (!disk.Valid()) return SystemError::FromWin32(ERROR_INVALID_HANDLE);
  DWORD got = 0;
  return DeviceIoControl(AsHandle(disk.Device), IOCTL_DISK_UPDATE_PROPERTIES, nullptr, 0, nullptr, 0, &got, nullptr)
             ? SystemError{}
             : LastError();
}

bool DiskGoneError(const SystemError& error) {
  if (error.Win32) {
    switch (static_cast<DWORD>(error.Code)) {
      case ERROR_DEVICE_NOT_CONNECTED:
      case ERROR_NOT_READY:
      case ERROR_NO_MEDIA_IN_DRIVE:
      case ERROR_DEV_NOT_EXIST:
      case ERROR_MEDIA_CHANGED:
        return true;
      default:
        return false;
    }
  }
#ifdef ENOMEDIUM
  if (error.Code == ENOMEDIUM) return true;
#endif
  return error.Code == ENODEV || error.Code == ENXIO;
}

bool DiskStillPresent(const DiskHandle& disk, const std::string& /*sysfsRoot*/) {
  if (!disk.Valid()) return false;
  DWORD got = 0;
  // The storage driver checks for the medium without the access rights CHECK_VERIFY needs.
  if (DeviceIoControl(AsHandle(disk.Device), IOCTL_STORAGE_CHECK_VERIFY2, nullptr, 0, nullptr, 0, &got, nullptr)) {
    return true;
  }
  if (DiskGoneError(LastError())) return false;
  // A disk that cannot be asked (Wine's image files) is taken as present, so that a bad sector
  // is never mistaken for a removed disk.
  const DiskSizeResult size = QueryDiskSize(disk);
  if (size.Error.Failed()) return !DiskGoneError(size.Error);
  return size.Size > 0;
}

SystemError CloseDisk(DiskHandle& disk) {
  SystemError error;
  if (disk.Valid() && disk.Writable) {
    if (!FlushFileBuffers(AsHandle(disk.Device))) error = LastError();
    // Windows reads the partition table that the job may have written now, before the volumes
    // are unlocked, rather than at the next restart.
    DWORD got = 0;
    (void)DeviceIoControl(AsHandle(disk.Device), IOCTL_DISK_UPDATE_PROPERTIES, nullptr, 0, nullptr, 0, &got, nullptr);
  }
  if (disk.Unbuffered != nullptr) CloseHandle(AsHandle(disk.Unbuffered));
  if (disk.Device != nullptr && !CloseHandle(AsHandle(disk.Device)) && !error.Failed()) error = LastError();
  // Closing a volume's handle ends its lock; Windows mounts what the volume now holds when it
  // is next used.
  for (void* volume : disk.LockedVolumes) CloseHandle(AsHandle(volume));
  disk = DiskHandle{};
  return error;
}

}  // namespace velbrook
