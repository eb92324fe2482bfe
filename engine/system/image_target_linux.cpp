// Image targets on Linux: a look at the target, the device file system, pipes and rename.
#include "engine/system/image_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "engine/base/text_encoding.h"

namespace velbrook {
namespace fs = std::filesystem;

ImageTargetState InspectImageTarget(const std::wstring& path) {
  ImageTargetState state;
  struct stat st {};
  if (::stat(Utf8FromWide(path).c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) state.Error = errno;
    return state;
  }
  state.Exists = true;
  state.Regular = S_ISREG(st.st_mode);
  state.Pipe = S_ISFIFO(st.st_mode);
  state.Directory = S_ISDIR(st.st_mode);
  if (state.Regular) state.Size = static_cast<std::int64_t>(st.st_size);
  return state;
}

std::wstring FinalImagePath(const std::wstring& path) {
  const fs::path name(Utf8FromWide(path));
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(name, ec))) return path;
  const fs::path resolved = fs::canonical(name, ec);
  // A link that leads nowhere is replaced like any other name.
  return ec ? path : WideFromUtf8(resolved.string());
}

bool WouldCreateInDeviceFileSystem(const std::wstring& path) {
  struct stat devices {};
  if (::stat("/dev", &devices) != 0) return false;
  std::error_code ec;
  // The nearest part of the path that exists is where the new file or folders would go.
  fs::path existing = fs::absolute(fs::path(Utf8FromWide(path)), ec);
  if (ec) return false;
  while (!fs::exists(existing, ec) && existing.has_relative_path()) existing = existing.parent_path();
  const fs::path real = fs::weakly_canonical(existing, ec);
  if (ec) return false;
  const std::string text = real.string();
  if (text != "/dev" && !text.starts_with("/dev/")) return false;
  // A file system mounted below /dev (a scratch tmpfs at /dev/shm) is an ordinary place for files.
  struct stat place {};
  return ::stat(text.c_str(), &place) == 0 && place.st_dev == devices.st_dev;
}

WriteDescriptor OpenPipeWithReader(const std::wstring& path) {
  WriteDescriptor probe;
  probe.Fd = ::open(Utf8FromWide(path).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (probe.Fd < 0) probe.Error = errno;
  return probe;
}

void ClosePipeProbe(int fd) {
  if (fd >= 0) ::close(fd);
}

namespace {

// fsync of what `path` names: a file, or with O_DIRECTORY a folder. A file system that cannot
// flush a folder (EINVAL) keeps its names by other means.
SystemError Flush(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (fd < 0) return errno;
  const int result = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  if (result == 0 || ((flags & O_DIRECTORY) != 0 && error == EINVAL)) return {};
  return error;
}

}  // namespace

SystemError FlushImageFile(const std::wstring& path) { return Flush(Utf8FromWide(path), 0); }

FinalNaming GiveFinalName(const std::wstring& partialPath, const std::wstring& finalPath) {
  const std::string partial = Utf8FromWide(partialPath);
  const std::string final = Utf8FromWide(finalPath);
  FinalNaming naming;
  // Without this, a crash soon after the renaming could leave the name on an empty file.
  if ((naming.Error = Flush(partial, 0))) return naming;
  if (std::rename(partial.c_str(), final.c_str()) != 0) {
    naming.Error = errno;
    return naming;
  }
  naming.Renamed = true;
  const fs::path folder = fs::path(final).parent_path();
  naming.Error = Flush(folder.empty() ? std::string(".") : folder.string(), O_DIRECTORY);
  return naming;
}

SystemError CreationRefusal(const std::wstring& path) {
  std::error_code error;
  fs::path folder = fs::absolute(Utf8FromWide(path), error).parent_path();
  if (error) return {};
  while (!fs::exists(folder, error) && folder.has_relative_path()) folder = folder.parent_path();
  if (!fs::is_directory(folder, error)) return {};
  // The effective ids create the file; root passes any permission bits but not a read-only mount.
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return errno;
  return {};
}

std::int64_t FreeSpaceFor(const std::wstring& path) {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::absolute(Utf8FromWide(path), error).parent_path();
  if (error) return -1;
  while (!std::filesystem::is_directory(folder, error) && folder.has_relative_path()) folder = folder.parent_path();
  struct statvfs fs {};
  if (::statvfs(folder.c_str(), &fs) != 0) return -1;
  // What an ordinary user may fill: without the blocks kept back for root.
  return static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize);
}

std::int64_t SpaceTakenByFile(const std::wstring& path) {
  struct stat st {};
  if (::stat(Utf8FromWide(path).c_str(), &st) != 0) return -1;
  // st_blocks counts 512-byte units whatever the file system's block size.
  return static_cast<std::int64_t>(st.st_blocks) * 512;
}

}  // namespace velbrook
