// Running a job from the window, and ending the window.
#include <QCloseEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <exception>
#include <thread>

#include "help_page.h"
#include "velbrook_dialog.h"

namespace velbrook {

void CVelbrookDialog::OnStart() { ShowStart(TheController.OnStart()); }

void CVelbrookDialog::WhileOpeningDisk(const std::function<void()>& open) {
  // The disk service may wait for the user to answer the desktop's password question; the
  // window goes on drawing itself meanwhile, but takes no input until the disk is open.
  QEventLoop waiting;
  std::exception_ptr failure;
  OpeningDisk = true;
  std::thread opener([&] {
    try {
      open();
    } catch (...) {
      failure = std::current_exception();
    }
    QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection);
  });
  waiting.exec(QEventLoop::ExcludeUserInputEvents);
  opener.join();
  OpeningDisk = false;
  if (failure) std::rethrow_exception(failure);
}

void CVelbrookDialog::OnTimer() { ShowProgress(TheController.OnTimer(MonotonicMilliseconds())); }

void CVelbrookDialog::OnJobFinished() {
  // A "Cancel" question still open has lost its object: it closes with the job, as if
  // answered No, before the job's result is shown, and does not come back after it.
  if (AskingToCancel) ui::CloseShownBoxes(this, ui::CancelBox());
  if (const std::optional<JobReport> report = TheController.OnJobFinished()) ShowReport(*report);
}

void CVelbrookDialog::OnClose() {
  // A close asked for while a disk opens (from the window manager) waits for the open: Start
  // goes on with this window once the disk is open or refused.
  if (OpeningDisk) return;
  if (!TheController.Running()) {
    EndDialog(QDialog::Rejected);
    return;
  }
  // A second close request (from the window manager) while the question is open is the same
  // request: it must not stack a second question under the first.
  if (AskingToCancel) return;
  // A job that ends while the question is open closes it (OnJobFinished); an answer that
  // comes anyway finds nothing to cancel, and the controller ignores it, so the window stays
  // and a later job is not closed by it.
  AskingToCancel = true;
  const QMessageBox::StandardButton answer = ShowBox(ui::CancelBox());
  AskingToCancel = false;
  if (answer == QMessageBox::Ok) TheController.CancelConfirmed();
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
