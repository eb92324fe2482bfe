#pragma once
// Whether two path texts name the same data: the same file under another name (./a.dsk and
// a.dsk, a symlink, a hard link), or the same disk (\\.\PhysicalDriveN and its /dev node, a
// disk and one of its own partitions). Nothing is opened.

#include <string>

#include "clone_job.h"

namespace velbrook {

[[nodiscard]] bool NameSameData(const std::wstring& source, EndpointKind sourceKind, const std::wstring& target,
                                EndpointKind targetKind);

}  // namespace velbrook
