#include "disk_dialog_driver.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include "disk_list_view.h"

namespace velbrook::test {
namespace {

constexpr int PollMs = 10;
constexpr int GiveUpMs = 10000;

}  // namespace

std::shared_ptr<DiskDialogVisit> WhenDiskDialogOpens(std::function<void(CDiskDialog&)> action) {
  auto visit = std::make_shared<DiskDialogVisit>();
  auto* poll = new QTimer(qApp);
  auto waited = std::make_shared<int>(0);
  // The action may refer to the test's locals: once the test has let go of the visit, the
  // wait ends, so that it cannot act on a window of a later test.
  const std::weak_ptr<DiskDialogVisit> watched = visit;
  QObject::connect(poll, &QTimer::timeout, poll, [poll, watched, waited, action = std::move(action)] {
    const std::shared_ptr<DiskDialogVisit> visit = watched.lock();
    auto* dialog = qobject_cast<CDiskDialog*>(QApplication::activeModalWidget());
    *waited += PollMs;
    if (!visit || *waited >= GiveUpMs) {
      poll->stop();
      poll->deleteLater();
      return;
    }
    if (!dialog || !dialog->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    visit->Opened = true;
    action(*dialog);
    if (dialog->isVisible()) {
      visit->LeftOpen = true;
      dialog->reject();
    }
  });
  poll->start(PollMs);
  return visit;
}

QPoint RowCentre(const CDiskDialog& dialog, int row) {
  const ui::DiskListView* list = dialog.List();
  return list->visualItemRect(list->topLevelItem(row)).center();
}

void DoubleClickList(CDiskDialog& dialog, QPoint point, Qt::KeyboardModifiers modifiers) {
  QWidget* rows = dialog.List()->viewport();
  QTest::mouseClick(rows, Qt::LeftButton, modifiers, point);
  QTest::mouseDClick(rows, Qt::LeftButton, modifiers, point);
  // The dialog may have ended on the double click; the release then meets no list.
  if (dialog.isVisible()) QTest::mouseRelease(rows, Qt::LeftButton, modifiers, point);
}

}  // namespace velbrook::test
