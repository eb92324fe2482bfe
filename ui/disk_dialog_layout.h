#pragma once
// The "Select Disk" window in dialog units: the list fills the window and follows all of its
// growth, OK and Cancel keep their distance to the bottom-right corner.

#include "control_table.h"

namespace velbrook::ui {

struct DiskDialogPlace {
  DialogRect Rect;
  ResizeShare Resize;
};

// The client area at the window's first (and smallest) size.
inline constexpr DialogRect DiskDialogArea{0, 0, 272, 163};

inline constexpr DiskDialogPlace DiskListPlace{{4, 4, 264, 136}, {0, 0, 100, 100}};
inline constexpr DiskDialogPlace DiskOkPlace{{168, 144, 48, 16}, {100, 100, 0, 0}};
inline constexpr DiskDialogPlace DiskCancelPlace{{220, 144, 48, 16}, {100, 100, 0, 0}};

}  // namespace velbrook::ui
