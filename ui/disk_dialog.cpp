#include "disk_dialog.h"

#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <utility>

#include "art/app_icon.h"
#include "dialog_units.h"
#include "disk_dialog_layout.h"
#include "disk_list_view.h"
#include "disks/disk_list.h"

namespace velbrook {

CDiskDialog::CDiskDialog(QWidget* owner, ui::DiskPurpose purpose, const DiskUseSources& sources,
                         ui::MessageBoxPresenter showMessage)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint),
      ShowMessage(std::move(showMessage)) {
  setWindowTitle(QStringLiteral("Select Disk"));
  setWindowIcon(ui::AppIcon());
  CreateControls();
  FillList(sources, purpose);
  TheList->FitColumnsToWidth();
  TheList->setFocus();
}

void CDiskDialog::CreateControls() {
  const ui::DialogUnits units(font());
  // Created in tab order: the list, then OK, then Cancel.
  TheList = new ui::DiskListView(this);
  TheList->setObjectName(QStringLiteral("DiskList"));
  TheOkButton = new QPushButton(QStringLiteral("OK"), this);
  TheOkButton->setObjectName(QStringLiteral("OkButton"));
  TheOkButton->setDefault(true);
  TheCancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  TheCancelButton->setObjectName(QStringLiteral("CancelButton"));

  const std::pair<QWidget*, ui::DiskDialogPlace> places[] = {
      {TheList, ui::DiskListPlace}, {TheOkButton, ui::DiskOkPlace}, {TheCancelButton, ui::DiskCancelPlace}};
  for (const auto& [control, place] : places) {
    const QRect geometry = units.ToPixels(place.Rect);
    control->setGeometry(geometry);
    Layout.Add(control, geometry, place.Resize);
  }
  FirstSize = units.ToPixels(ui::DiskDialogArea).size();
  setMinimumSize(FirstSize);
  resize(FirstSize);

  connect(TheOkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(TheCancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(TheList, &QTreeWidget::itemDoubleClicked, this, &CDiskDialog::OnListDoubleClick);
}

void CDiskDialog::FillList(const DiskUseSources& sources, ui::DiskPurpose purpose) {
  const DiskRowListing listing = LoadDiskRows(sources);
  if (listing.Failed) ListingError = QString::fromStdWString(listing.Failed.Text);
  const std::vector<DiskRow>& rows = listing.Rows;
  for (const DiskRow& row : rows) {
    TheDevicePaths.push_back(row.DevicePath);
    TheLabels.push_back(row.Description);
  }
  TheList->ShowRows(rows, purpose);
}

void CDiskDialog::OnListDoubleClick(QTreeWidgetItem* item) {
  // A greyed row reports its double clicks too; it is no choice, as the space below the rows.
  if (!item->flags().testFlag(Qt::ItemIsEnabled)) return;
  // The row under the pointer is the one chosen, even where the click's modifier keys left it
  // unselected (a Ctrl double click toggles the selection off again).
  TheList->setCurrentItem(item);
  accept();
}

void CDiskDialog::done(int result) {
  const int row = TheList->SelectedRow();
  if (row >= 0 && static_cast<std::size_t>(row) < TheDevicePaths.size()) {
    TheSelectedPath = TheDevicePaths[static_cast<std::size_t>(row)];
    TheSelectedLabel = TheLabels[static_cast<std::size_t>(row)];
  }
  QDialog::done(result);
}

void CDiskDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Queued, so that the box stands over the window (and its empty list) rather than before it.
  if (!ListingError.isEmpty()) QTimer::singleShot(0, this, &CDiskDialog::ShowListingError);
}

void CDiskDialog::ShowListingError() {
  // Once: the window may be shown again, the failure is reported only the first time.
  const QString text = std::exchange(ListingError, QString());
  if (!text.isEmpty() && ShowMessage) (void)ShowMessage(this, ui::ErrorBox(text));
}

void CDiskDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  Layout.Apply((event->size() - FirstSize).expandedTo(QSize(0, 0)));
}

}  // namespace velbrook
