#pragma once
// Where an image target is written and how it takes its final name.
//
// A regular file target is written under a temporary name beside it (NAME.part) and renamed
// over NAME only when the job completed: a file under the final name is always a whole image,
// and an older image at NAME stays untouched until then. A target that is not a regular file
// (a pipe, /dev/null) is written directly. Nothing is ever created in the device file system
// (/dev), where a mistyped disk name would otherwise become a file.
//
// One small implementation per operating system (image_target_linux.cpp).

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/system_error.h"
#include "engine/system/own_files.h"

namespace velbrook {

struct ImageTargetState {
  bool Exists = false;
  bool Regular = false;  // a regular file, or a link to one
  bool Pipe = false;     // a FIFO
  bool Directory = false;
  std::int64_t Size = 0; // of a regular file
  SystemError Error;  // of a look that failed for another reason than a missing file
};

// What is at `path` now, links followed.
[[nodiscard]] ImageTargetState InspectImageTarget(const std::wstring& path);

// Whether `path` names something that exists and takes bytes without being a file or a folder:
// a pipe, or a device such as /dev/null. Such a name is written as it is.
[[nodiscard]] inline bool NamesSpecialFile(const std::wstring& path) {
  const ImageTargetState state = InspectImageTarget(path);
  return state.Exists && !state.Regular && !state.Directory;
}

// The name the finished image takes: `path` itself, or the file a link at `path` points to, so
// that the link goes on naming the image.
[[nodiscard]] std::wstring FinalImagePath(const std::wstring& path);

// The temporary name beside `finalPath` that the job writes: NAME.part, or NAME.part2,
// NAME.part3 ... when `isTaken` says that a name must not be used (it is the job's source).
template <typename IsTaken>
[[nodiscard]] std::wstring PartialImagePath(const std::wstring& finalPath, IsTaken isTaken) {
  std::wstring name = finalPath + L".part";
  for (int n = 2; isTaken(name); ++n) name = finalPath + L".part" + std::to_wstring(n);
  return name;
}

// Whether `path` names an image a job left incomplete: NAME.part or NAME.partN as
// PartialImagePath makes them, or NAME.part-XXXXXX, the fresh name taken beside a NAME.part
// that exists (any letter case). Its bytes cannot tell that its end is missing.
[[nodiscard]] inline bool NamesPartialImage(const std::wstring& path) {
  const std::size_t dot = path.rfind(L'.');
  if (dot == std::wstring::npos) return false;
  const std::wstring_view suffix = std::wstring_view(path).substr(dot + 1);
  static constexpr std::wstring_view Part = L"part";
  if (suffix.size() < Part.size()) return false;
  for (std::size_t i = 0; i < Part.size(); ++i) {
    if (suffix[i] != Part[i] && suffix[i] != Part[i] - L'a' + L'A') return false;
  }
  const std::wstring_view rest = suffix.substr(Part.size());
  const auto digit = [](wchar_t c) { return c >= L'0' && c <= L'9'; };
  const auto letterOrDigit = [&](wchar_t c) { return digit(c) || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); };
  if (rest.size() == 7 && rest[0] == L'-') return std::all_of(rest.begin() + 1, rest.end(), letterOrDigit);
  return std::all_of(rest.begin(), rest.end(), digit);
}

// Why a new file at `path` cannot be created in the nearest folder above it that exists: no
// permission to write there, or a file system mounted read-only. None when it can, and none
// when no such folder exists as a folder (creating the folders then says why).
[[nodiscard]] SystemError CreationRefusal(const std::wstring& path);

// Whether writing a new file at `path`, with any folders missing above it, would create
// something in the device file system.
[[nodiscard]] bool WouldCreateInDeviceFileSystem(const std::wstring& path);

// A descriptor that writes into the pipe at `path`, opened only when something reads from it:
// -1 and ENXIO when nothing does, where a plain open would wait for a reader out of
// reach of every stop request. Holding it open while the job's own stream opens the pipe keeps
// the reader from seeing an end in between.
[[nodiscard]] WriteDescriptor OpenPipeWithReader(const std::wstring& path);
void ClosePipeProbe(int fd);

// Writes what the system still holds of the file at `path` to its disk; the reason if it failed.
// The job does it when the image is complete, so that the long wait falls on its own thread.
[[nodiscard]] SystemError FlushImageFile(const std::wstring& path);

struct FinalNaming {
  bool Renamed = false;  // the image is under its final name
  SystemError Error;     // why the renaming, or the flush after it, failed
};

// Gives the finished image its final name, replacing what was there, so that the name holds the
// old image or the whole new one even after a crash: the file reaches the disk before it is
// renamed, and the renaming reaches it before this returns (the folder is flushed after it).
[[nodiscard]] FinalNaming GiveFinalName(const std::wstring& partialPath, const std::wstring& finalPath);

// The room left for a user's files on the file system where the file `path` is or would be
// created (its folder, or the nearest folder above it that exists); -1 when it cannot be told.
[[nodiscard]] std::int64_t FreeSpaceFor(const std::wstring& path);

// The room the file at `path` takes on its file system, which is less than its size when it
// holds holes; -1 when it cannot be told.
[[nodiscard]] std::int64_t SpaceTakenByFile(const std::wstring& path);

}  // namespace velbrook
