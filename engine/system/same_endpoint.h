#pragma once
// Whether two path texts name the same data: the same file under another name (./a.dsk and
// a.dsk, a symlink, a hard link), the same disk (\\.\PhysicalDriveN and its /dev node, a
// disk and one of its own partitions), or a loop device (or one of its partitions) and the
// file behind it, in either direction. Nothing is written; a loop device is opened read-only
// for a moment to ask the kernel which file it holds.

#include <string>

#include "engine/system/endpoint_kind.h"

namespace velbrook {

[[nodiscard]] bool NameSameData(const std::wstring& source, EndpointKind sourceKind, const std::wstring& target,
                                EndpointKind targetKind);

}  // namespace velbrook
