#pragma once
// "Select Disk": the modal window in which the user picks a whole disk as source or target.
// It lists the disks when it opens and never refreshes them; the row selected when the window
// ends gives the chosen disk's path ("\\.\PhysicalDriveN") and its description.

#include <QDialog>
#include <QSize>
#include <QString>
#include <string>
#include <vector>

#include "dialog_seams.h"
#include "engine/system/disk_use.h"
#include "dynamic_layout.h"
#include "message_boxes.h"

class QPushButton;
class QTreeWidgetItem;

namespace velbrook {

namespace ui {
class DiskListView;
}

class CDiskDialog : public QDialog {
  Q_OBJECT

 public:
  // `owner` is the window the list is opened from, to pick a disk for `purpose` (a target
  // cannot be a disk in use). The disks and their use are read from `sources`; when the disks
  // cannot be read the list stays empty and `showMessage` shows why, over this window.
  CDiskDialog(QWidget* owner, ui::DiskPurpose purpose, const DiskUseSources& sources = {},
              ui::MessageBoxPresenter showMessage = ui::ShowMessageBox);

  // The results, readable once the window has ended, whatever ended it: the path and the
  // description of the row selected then, both empty when no row was.
  [[nodiscard]] const std::wstring& SelectedPath() const { return TheSelectedPath; }
  [[nodiscard]] const std::wstring& SelectedLabel() const { return TheSelectedLabel; }

  // Per row, in row order: the disk's path, and its model (the label, without the facts the
  // list adds to it).
  [[nodiscard]] const std::vector<std::wstring>& DevicePaths() const { return TheDevicePaths; }
  [[nodiscard]] const std::vector<std::wstring>& Labels() const { return TheLabels; }

  // The window's first size, below which it cannot be made smaller.
  [[nodiscard]] int MinTrackWidth() const { return FirstSize.width(); }
  [[nodiscard]] int MinTrackHeight() const { return FirstSize.height(); }

  [[nodiscard]] ui::DiskListView* List() const { return TheList; }
  [[nodiscard]] QPushButton* OkButton() const { return TheOkButton; }
  [[nodiscard]] QPushButton* CancelButton() const { return TheCancelButton; }

 public slots:
  // Every ending (OK, Cancel, Enter, Escape, the close box, a double click) comes through here:
  // the selection is taken as the window is torn down.
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CreateControls();
  void FillList(const DiskUseSources& sources, ui::DiskPurpose purpose);
  void OnListDoubleClick(QTreeWidgetItem* item);
  void ShowListingError();

  ui::MessageBoxPresenter ShowMessage;
  ui::DynamicLayout Layout;
  ui::DiskListView* TheList = nullptr;
  QPushButton* TheOkButton = nullptr;
  QPushButton* TheCancelButton = nullptr;
  QSize FirstSize;
  std::vector<std::wstring> TheDevicePaths;
  std::vector<std::wstring> TheLabels;
  std::wstring TheSelectedPath;
  std::wstring TheSelectedLabel;
  // Why the disks could not be listed; shown once the window is on screen.
  QString ListingError;
};

}  // namespace velbrook
