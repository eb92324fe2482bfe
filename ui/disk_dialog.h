#pragma once
// "Select Disk": the modal window in which the user picks a whole disk as source or target.
// It lists the disks when it opens and never refreshes them; the row selected when the window
// ends gives the chosen disk's path ("\\.\PhysicalDriveN") and its description.

#include <QDialog>
#include <QSize>
#include <QString>
#include <string>
#include <vector>

#include "dynamic_layout.h"
#include "message_boxes.h"
#include "wmi_query.h"

class QPushButton;
class QTreeWidgetItem;

namespace velbrook {

namespace ui {
class DiskListView;
}

class CDiskDialog : public QDialog {
  Q_OBJECT

 public:
  // `owner` is the window the list is opened from. The disks are read from `sysfsRoot`; when
  // they cannot be read the list stays empty and `showMessage` shows why, over this window.
  explicit CDiskDialog(QWidget* owner, std::string sysfsRoot = std::string(Wmi::DefaultSysfsRoot),
                       ui::MessageBoxPresenter showMessage = ui::ShowMessageBox);

  // The results, readable once the window has ended, whatever ended it: the path and the
  // description of the row selected then, both empty when no row was.
  [[nodiscard]] const std::wstring& SelectedPath() const { return TheSelectedPath; }
  [[nodiscard]] const std::wstring& SelectedLabel() const { return TheSelectedLabel; }

  // Per row, in row order: the disk's path, and its description.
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
  void FillList(const std::string& sysfsRoot);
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
