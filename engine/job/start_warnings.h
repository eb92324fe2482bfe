#pragma once
// The texts of the questions a start asks before it goes on: writing over a disk that holds
// something, copying a disk that is mounted for writing, an image that may not fit, and a
// source image that a job left incomplete.

#include <cstdint>
#include <string>

namespace velbrook {

// The question before the disk at `targetPath` (first sector not empty) is written over: which
// disk it is (number, `description`, `size`, node, partitions) and that all of it is lost.
[[nodiscard]] std::wstring OverwriteDiskQuestion(const std::wstring& targetPath, const std::wstring& description,
                                                 std::int64_t size);

// The warning for a source disk with a file system mounted for writing; empty when it has none.
[[nodiscard]] std::wstring MountedSourceWarning(const std::wstring& sourcePath);

// Why the disk at `targetPath` is in use, for the refusal of a target that is held: "It is in
// use: /dev/sdb1 is mounted on /media/card"; empty when nothing of it is known to be in use.
[[nodiscard]] std::wstring TargetInUseText(const std::wstring& targetPath);

// The question when a raw image of up to `needed` bytes may not fit in the `free` bytes where
// it is written (its blocks of zeros take no room, so it may fit all the same).
[[nodiscard]] std::wstring LowSpaceQuestion(const std::wstring& targetPath, std::int64_t needed, std::int64_t free);

// The question before an image a job left incomplete (NAME.part) is written anywhere.
[[nodiscard]] std::wstring IncompleteSourceQuestion(const std::wstring& sourcePath);

}  // namespace velbrook
