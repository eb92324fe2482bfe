#pragma once
// The list of the "Select Disk" window: one row per disk with the columns "Disk",
// "Description" and "Size", a whole row selected at a time, no sorting by the header.

#include <QTreeWidget>
#include <vector>

#include "dialog_seams.h"
#include "disks/disk_list.h"

namespace velbrook::ui {

class DiskListView : public QTreeWidget {
  Q_OBJECT

 public:
  explicit DiskListView(QWidget* parent = nullptr);

  // Divides the list's present width into the three columns (see DiskColumnWidthsFor), except
  // that the "Disk" column is widened, at the description's expense, until the widest disk
  // number shown fits: disk numbers here are the kernel's sequence numbers, which reach four
  // and more digits, and a cut-off number names no disk. Called once, when the window opens
  // with its rows: the columns keep these widths when the window is resized, so that a user's
  // own column widths are not undone either.
  void FitColumnsToWidth();

  // Replaces the rows, in the order given. Each row's tip gives its size in short. For a
  // target, rows of disks in use are greyed and cannot be selected, and no row is current,
  // so that the first key pressed does not pick a disk the user never pointed at.
  void ShowRows(const std::vector<DiskRow>& rows, DiskPurpose purpose);

  // The first selected row, -1 when none is.
  [[nodiscard]] int SelectedRow() const;
};

}  // namespace velbrook::ui
