// Files the program creates, on Windows: CREATE_NEW with FILE_FLAG_OPEN_REPARSE_POINT, so a
// name that is taken (by a symbolic link as well) fails instead of being opened. The handle is
// given a C runtime descriptor, which the job's stream writes through.
#include "engine/system/own_files.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdint>

namespace velbrook {
namespace {

// The descriptor of a handle; the handle is closed when that fails.
int DescriptorOf(HANDLE handle, SystemError& error) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | _O_WRONLY);
  if (fd < 0) {
    CloseHandle(handle);
    error = EMFILE;
  }
  return fd;
}

SystemError CreationError(DWORD code) {
  // A taken name reads as EEXIST on both systems: the caller then chooses a fresh one.
  return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ? SystemError(EEXIST) : SystemError::FromWin32(code);
}

}  // namespace

NewFile CreateNewFile(const std::wstring& path) {
  NewFile file;
  file.Path = path;
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    file.Error = CreationError(GetLastError());
    return file;
  }
  file.Fd = DescriptorOf(handle, file.Error);
  return file;
}

WriteDescriptor OpenInPlaceForWriting(const std::wstring& path) {
  WriteDescriptor opened;
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    opened.Error = SystemError::FromWin32(GetLastError());
    return opened;
  }
  opened.Fd = DescriptorOf(handle, opened.Error);
  return opened;
}

SystemError ExtendToPosition(int fd) {
  // A pipe or a device has no length to give, nor a position to ask.
  if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) != FILE_TYPE_DISK) return {};
  const __int64 position = _lseeki64(fd, 0, SEEK_CUR);
  const __int64 size = _filelengthi64(fd);
  if (position < 0 || size < 0) return errno;
  if (position <= size) return {};
  return _chsize_s(fd, position) == 0 ? SystemError() : SystemError(errno);
}

void CloseDescriptor(int fd) {
  if (fd >= 0) _close(fd);
}

SystemError WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const unsigned piece = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<unsigned>(bytes.size());
    const int written = _write(fd, bytes.data(), piece);
    if (written <= 0) return written < 0 ? errno : ENOSPC;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

SystemError SyncAndClose(int fd) {
  SystemError error = _commit(fd) == 0 ? SystemError() : SystemError(errno);
  if (_close(fd) != 0 && !error) error = errno;
  return error;
}

SystemError RenameOver(const std::wstring& from, const std::wstring& to) {
  // A symbolic link at `to` is itself replaced, not the file it points to.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return SystemError::FromWin32(GetLastError());
  }
  return {};
}

void RemoveName(const std::wstring& path) { (void)DeleteFileW(path.c_str()); }

}  // namespace velbrook
