// Image targets on Windows: a look at the target, the device namespace, pipes and rename. Paths
// stay wide from end to end; every call is the W one.
#include "engine/system/image_target.h"
#include "engine/system/windows_names.h"

#include <windows.h>

#include <cerrno>
#include <cwctype>
#include <filesystem>
#include <string_view>

namespace velbrook {
namespace {

// Opening a named pipe connects to the program that serves it, and closing it ends that
// connection: a pipe is known by its name and asked about only through WaitNamedPipeW.
bool NamesPipe(const std::wstring& path) {
  return StartsWithNoCase(path, L"\\\\.\\pipe\\") || StartsWithNoCase(path, L"\\\\?\\pipe\\");
}

// `\\.\NAME` and `\\?\NAME` reach the system's device names, unless NAME is a drive (C:) or
// UNC\server: then they are ordinary file paths.
bool InDeviceNamespace(const std::wstring& path) {
  if (!StartsWithNoCase(path, L"\\\\.\\") && !StartsWithNoCase(path, L"\\\\?\\")) return false;
  const std::wstring_view rest = std::wstring_view(path).substr(4);
  if (rest.size() >= 2 && rest[1] == L':') return false;
  return !StartsWithNoCase(rest, L"UNC\\");
}

bool NotFound(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

std::int64_t SizeOf(DWORD high, DWORD low) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}

HANDLE OpenForAttributes(const std::wstring& path, DWORD flags) {
  return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

// A path the system gave back with `\\?\` before a drive letter, without it where it is short
// enough to be used so: it is the name the user sees.
std::wstring WithoutLongPrefix(const std::wstring& path) {
  const bool drive = path.size() >= 7 && StartsWithNoCase(path, L"\\\\?\\") && path[5] == L':' && path[6] == L'\\';
  return drive && path.size() - 4 < MAX_PATH ? path.substr(4) : path;
}

}  // namespace

ImageTargetState InspectImageTarget(const std::wstring& path) {
  ImageTargetState state;
  if (NamesPipe(path)) {
    // Busy instances (ERROR_SEM_TIMEOUT) are a pipe as well; no instance at all is no pipe.
    const DWORD error = WaitNamedPipeW(path.c_str(), 1) ? ERROR_SUCCESS : GetLastError();
    state.Exists = state.Pipe = error == ERROR_SUCCESS || error == ERROR_SEM_TIMEOUT;
    if (!state.Exists && !NotFound(error)) state.Error = SystemError::FromWin32(error);
    return state;
  }
  HANDLE handle = OpenForAttributes(path, 0);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (NotFound(error)) return state;
    // A file that cannot be opened even for its attributes (one the system holds) still shows
    // them through its folder.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
      state.Error = SystemError::FromWin32(error);
      return state;
    }
    state.Exists = true;
    state.Directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    state.Regular = !state.Directory;
    if (state.Regular) state.Size = SizeOf(data.nFileSizeHigh, data.nFileSizeLow);
    return state;
  }
  state.Exists = true;
  const DWORD type = GetFileType(handle);
  BY_HANDLE_FILE_INFORMATION info{};
  if (type == FILE_TYPE_PIPE) {
    state.Pipe = true;
  } else if (type == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info)) {
    // A file or a folder. What has no file information (NUL, a console) takes the bytes as
    // they come; a disk or a volume is a disk endpoint by then (NamesBlockDevice).
    state.Directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    state.Regular = !state.Directory;
    if (state.Regular) state.Size = SizeOf(info.nFileSizeHigh, info.nFileSizeLow);
  }
  CloseHandle(handle);
  return state;
}

std::wstring FinalImagePath(const std::wstring& path) {
  if (NamesPipe(path)) return path;
  // Only a symbolic link is followed: other reparse points (a file kept in the cloud, a
  // deduplicated file) are the file itself.
  HANDLE own = OpenForAttributes(path, FILE_FLAG_OPEN_REPARSE_POINT);
  if (own == INVALID_HANDLE_VALUE) return path;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  const bool link = GetFileInformationByHandleEx(own, FileAttributeTagInfo, &tag, sizeof tag) &&
                    (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                    tag.ReparseTag == IO_REPARSE_TAG_SYMLINK;
  CloseHandle(own);
  if (!link) return path;
  // A link that leads nowhere is replaced like any other name.
  HANDLE target = OpenForAttributes(path, 0);
  if (target == INVALID_HANDLE_VALUE) return path;
  std::wstring resolved(MAX_PATH, L'\0');
  const auto ask = [&] {
    return GetFinalPathNameByHandleW(target, resolved.data(), static_cast<DWORD>(resolved.size()), FILE_NAME_NORMALIZED);
  };
  DWORD length = ask();
  // Too small a buffer: the length asked for, the terminating zero included.
  if (length >= resolved.size()) {
    resolved.resize(length);
    length = ask();
  }
  CloseHandle(target);
  if (length == 0 || length >= resolved.size()) return path;
  resolved.resize(length);
  return WithoutLongPrefix(resolved);
}

bool WouldCreateInDeviceFileSystem(const std::wstring& path) {
  if (!InDeviceNamespace(path)) return false;
  // Writing a file cannot make a pipe; a pipe's name that is not served is a device name that
  // does not exist.
  if (NamesPipe(path)) return true;
  // The file goes into a file system when the nearest folder above it that exists is a folder
  // of one (\\?\Volume{...}\images, \\?\GLOBALROOT\Device\HarddiskVolume2\images); where none
  // exists up to the device name, the name of a device that does not exist would be made.
  std::wstring part = path;
  for (std::size_t cut = part.find_last_of(L"\\/"); cut != std::wstring::npos && cut > 4;
       cut = part.find_last_of(L"\\/")) {
    part.resize(cut);
    // With the backslash a volume's name opens its root folder.
    const DWORD attributes = GetFileAttributesW((part + L"\\").c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  }
  return true;
}

// A Windows pipe does not make its writer wait: opening it fails at once when nothing serves
// it, or when every instance is taken. Nor may this probe hold the pipe open: it would take the
// instance the job's own stream is to connect to, and closing it would end the reader's input.
// So the probe only asks whether an instance is free, holds nothing, and returns 0 for success.
WriteDescriptor OpenPipeWithReader(const std::wstring& path) {
  WriteDescriptor probe;
  if (WaitNamedPipeW(path.c_str(), 1)) {
    probe.Fd = 0;
    return probe;
  }
  const DWORD failure = GetLastError();
  // ENXIO says "nothing reads from the pipe", as on Linux; the wait ran out: every instance is taken.
  probe.Error = NotFound(failure)             ? SystemError(ENXIO)
                : failure == ERROR_SEM_TIMEOUT ? SystemError::FromWin32(ERROR_PIPE_BUSY)
                                               : SystemError::FromWin32(failure);
  return probe;
}

void ClosePipeProbe(int /*fd*/) {
  // The probe holds nothing (see OpenPipeWithReader).
}

SystemError FlushImageFile(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return SystemError::FromWin32(GetLastError());
  const DWORD error = FlushFileBuffers(file) ? ERROR_SUCCESS : GetLastError();
  CloseHandle(file);
  return error == ERROR_SUCCESS ? SystemError() : SystemError::FromWin32(error);
}

FinalNaming GiveFinalName(const std::wstring& partialPath, const std::wstring& finalPath) {
  FinalNaming naming;
  // Without this, a crash soon after the renaming could leave the name on an empty file.
  if ((naming.Error = FlushImageFile(partialPath))) return naming;
  // Write-through: the call returns once the new name is on the disk, as the image is.
  if (!MoveFileExW(partialPath.c_str(), finalPath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    naming.Error = SystemError::FromWin32(GetLastError());
    return naming;
  }
  naming.Renamed = true;
  return naming;
}

namespace {

bool IsFolder(const std::filesystem::path& name) {
  const DWORD attributes = GetFileAttributesW(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

SystemError CreationRefusal(const std::wstring& path) {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::absolute(std::filesystem::path(path), error).parent_path();
  if (error) return {};
  while (!IsFolder(folder) && folder.has_relative_path()) folder = folder.parent_path();
  if (!IsFolder(folder)) return {};
  // A folder's rights are a list the system evaluates, not bits to read: a probe file that is
  // deleted as its handle closes asks the system itself.
  const std::filesystem::path probe = folder / (L".velbrook-probe-" + std::to_wstring(GetCurrentProcessId()));
  const HANDLE handle = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD failure = GetLastError();
    return failure == ERROR_FILE_EXISTS ? SystemError() : SystemError::FromWin32(failure);
  }
  CloseHandle(handle);
  return {};
}

std::int64_t FreeSpaceFor(const std::wstring& path) {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::absolute(std::filesystem::path(path), error).parent_path();
  if (error) return -1;
  while (!IsFolder(folder) && folder.has_relative_path()) folder = folder.parent_path();
  // A share's root needs the trailing backslash.
  std::wstring name = folder.wstring();
  if (!name.empty() && name.back() != L'\\') name += L'\\';
  ULARGE_INTEGER available{};
  // What this user may still fill: a disk quota counts, as the blocks kept for root do on Linux.
  if (!GetDiskFreeSpaceExW(name.c_str(), &available, nullptr, nullptr)) return -1;
  return static_cast<std::int64_t>(available.QuadPart);
}

std::int64_t SpaceTakenByFile(const std::wstring& path) {
  // What the file takes on its volume: less than its size where it is sparse or compressed.
  DWORD high = 0;
  const DWORD low = GetCompressedFileSizeW(path.c_str(), &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return -1;
  return SizeOf(high, low);
}

}  // namespace velbrook
