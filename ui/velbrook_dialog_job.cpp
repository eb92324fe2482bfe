// Running a job from the window, and ending the window.
#include <QCloseEvent>
#include <QMetaObject>

#include "help_page.h"
#include "velbrook_dialog.h"

namespace velbrook {

void CVelbrookDialog::OnStart() { TheController.OnStart(); }

void CVelbrookDialog::OnTimer() { TheController.OnTimer(MonotonicMilliseconds()); }

void CVelbrookDialog::OnJobFinished() { TheController.OnJobFinished(); }

void CVelbrookDialog::OnClose() {
  if (!TheController.Running()) {
    EndDialog(QDialog::Rejected);
    return;
  }
  // A job that ends while the question is open leaves nothing to cancel; the controller then
  // ignores the answer, so the window stays and a later job is not closed by it.
  if (Ask(ui::CancelBox()) == QMessageBox::Ok) TheController.CancelConfirmed();
}

void CVelbrookDialog::OnCancelJob() {
  // The same road as the window's close command, taken once this click has been handled.
  // A job whose end was already on its way when Cancel was clicked has been reported by then:
  // with nothing left to cancel, the click must not end the window without a question.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (TheController.Running()) close();
      },
      Qt::QueuedConnection);
}

void CVelbrookDialog::OnMoreInfo() {
  if (!Seams.OpenUrl) return;
  const QUrl guide = ui::HelpPageUrl(Seams.ProgramFolder, Seams.SpareFolder);
  if (guide.isValid()) (void)Seams.OpenUrl(guide);  // a missing browser is not worth a message
}

void CVelbrookDialog::closeEvent(QCloseEvent* event) {
  // OnClose ends the window itself when it may end.
  event->ignore();
  OnClose();
}

void CVelbrookDialog::reject() { OnClose(); }

void CVelbrookDialog::accept() { OnClose(); }

}  // namespace velbrook
