#pragma once
// Works the "Select Disk" window while a command holds it open modally, as a person would.

#include <functional>
#include <memory>

#include "disk_dialog.h"

namespace velbrook::test {

struct DiskDialogVisit {
  bool Opened = false;
  // The action did not end the window (a check inside it failed): it was cancelled instead,
  // so that the command returns and the test can report the failure.
  bool LeftOpen = false;
};

// Waits (handling events) for a "Select Disk" window to be the active modal window, then runs
// `action` on it. Call before the command that opens the window.
[[nodiscard]] std::shared_ptr<DiskDialogVisit> WhenDiskDialogOpens(std::function<void(CDiskDialog&)> action);

// The row's middle, where a person clicks it.
[[nodiscard]] QPoint RowCentre(const CDiskDialog& dialog, int row);

// A double click at `point` of the list's rows as the window system delivers one: press,
// release, double click, release. (QTest's own sends the double click event alone, which a
// list takes for a first press.)
void DoubleClickList(CDiskDialog& dialog, QPoint point, Qt::KeyboardModifiers modifiers = {});

}  // namespace velbrook::test
