#pragma once
// The "Source Disk" and "Target Disk" commands' way to a disk: the "Select Disk" window.

#include "dialog_seams.h"
#include "engine/system/disk_use.h"
#include "message_boxes.h"

namespace velbrook::ui {

// Opens the "Select Disk" window over the calling window, listing the disks and their use as
// `sources` tell them, and gives the disk of the selected row when the user confirmed one. A window
// cancelled, or confirmed without a selected row (an empty list included), gives nothing, so
// the command leaves the source or target as it was.
[[nodiscard]] DiskChooser DiskDialogChooser(DiskUseSources sources, MessageBoxPresenter showMessage);

}  // namespace velbrook::ui
