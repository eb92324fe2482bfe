#pragma once
// The name that "Save Image" proposes when the target box is empty: one that says which disk
// or image the copy came from. Best effort and silent: anything that cannot be found out
// gives no proposal.

#include <string>

#include "engine/job/clone_job.h"
#include "engine/formats/image_paths.h"

namespace velbrook::ui {

// A disk source: "<label>-<size in bytes>", every '/' and NUL of the label made '_', so the
// name never reaches into folders. An image source: the file's name without folder
// and image extension. Empty when the disk cannot be opened or measured, or when the source is
// not an existing regular file with an image extension.
[[nodiscard]] std::wstring DefaultImageName(const JobRequest& job, EndpointKind sourceKind, const ImagePaths& paths);

}  // namespace velbrook::ui
