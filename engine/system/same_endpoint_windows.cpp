// Windows: a file is known by its volume's serial number and its index on that volume, a disk
// by its number.
#include <windows.h>

#include <cwctype>
#include <optional>
#include <string>
#include <string_view>

#include "engine/system/same_endpoint.h"
#include "engine/base/physical_drive_path.h"
#include "engine/system/windows_names.h"

namespace velbrook {
namespace {

struct Identity {
  DWORD Volume = 0;         // the volume's serial number
  std::uint64_t Index = 0;  // the file's index on that volume
};

// Opening a pipe by its name connects to the program that serves it, and closing it again
// ends that connection: a pipe is never opened here, and only its own name (which the caller
// compares) can name it.
bool NamesPipe(const std::wstring& path) {
  return StartsWithNoCase(path, L"\\\\.\\pipe\\") || StartsWithNoCase(path, L"\\\\?\\pipe\\");
}

std::optional<Identity> FileIdentity(const std::wstring& path) {
  if (path.empty() || NamesPipe(path)) return std::nullopt;
  // Links are followed, and a folder opens as well, so that every name for one file agrees.
  HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(file, &info) != FALSE;
  CloseHandle(file);
  // A device (NUL, a console) has no index to compare.
  if (!known) return std::nullopt;
  return Identity{info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace

// A disk and a file on one of its volumes are not the same data: the file is a part of the
// disk's bytes, no other name for them (a disk source saved to a file on itself is allowed, as
// on Linux). A disk target cannot overwrite a file that the job reads either way: opening it
// locks and dismounts its volumes (raw_disk_windows.cpp), which fails while the file is open
// and keeps it from being opened after.
bool NameSameData(const std::wstring& source, EndpointKind sourceKind, const std::wstring& target,
                  EndpointKind targetKind) {
  if (sourceKind == EndpointKind::Disk || targetKind == EndpointKind::Disk) {
    if (sourceKind != targetKind) return false;
    // The system's name for each disk is `\\.\PhysicalDriveN`, so equal digits name one disk and
    // any other digits (a leading zero too) another or none; nothing needs to be opened. (Wine
    // gives every disk that is an image file one and the same disk number, so asking the system
    // would not do there.)
    const std::wstring digits = PhysicalDriveDigits(source);
    return !digits.empty() && digits == PhysicalDriveDigits(target);
  }
  const auto a = FileIdentity(source);
  const auto b = FileIdentity(target);
  return a && b && a->Volume == b->Volume && a->Index == b->Index;
}

}  // namespace velbrook
