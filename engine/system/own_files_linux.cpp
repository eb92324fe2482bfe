// Files the program creates, on Linux: O_EXCL with O_NOFOLLOW, so a name that is taken (by a
// link as well) fails instead of being opened.
#include "engine/system/own_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "engine/base/text_encoding.h"

namespace velbrook {

NewFile CreateNewFile(const std::wstring& path) {
  NewFile file;
  file.Path = path;
  // Readable by others as a file written by a plain open would be (the umask decides).
  file.Fd = ::open(Utf8FromWide(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (file.Fd < 0) file.Error = errno;
  return file;
}

WriteDescriptor OpenInPlaceForWriting(const std::wstring& path) {
  WriteDescriptor opened;
  opened.Fd = ::open(Utf8FromWide(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (opened.Fd < 0) opened.Error = errno;
  return opened;
}

SystemError ExtendToPosition(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  // A pipe or a device has no length to give, nor a position to ask.
  if (!S_ISREG(st.st_mode)) return {};
  const off_t position = ::lseek(fd, 0, SEEK_CUR);
  if (position < 0) return errno;
  if (position <= st.st_size) return {};
  return ::ftruncate(fd, position) == 0 ? SystemError() : SystemError(errno);
}

void CloseDescriptor(int fd) {
  if (fd >= 0) ::close(fd);
}

SystemError WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return written < 0 ? errno : ENOSPC;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

SystemError SyncAndClose(int fd) {
  SystemError error = ::fsync(fd) == 0 ? SystemError() : SystemError(errno);
  if (::close(fd) != 0 && !error) error = errno;
  return error;
}

SystemError RenameOver(const std::wstring& from, const std::wstring& to) {
  // rename replaces a link at `to` itself, never the file it points to.
  return std::rename(Utf8FromWide(from).c_str(), Utf8FromWide(to).c_str()) == 0 ? SystemError() : SystemError(errno);
}

void RemoveName(const std::wstring& path) { (void)::unlink(Utf8FromWide(path).c_str()); }

}  // namespace velbrook
