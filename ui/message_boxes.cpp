#include "message_boxes.h"

#include <QAbstractButton>

namespace velbrook::ui {
namespace {

MessageBoxRequest OkCancelWarning(const QString& caption, const QString& text) {
  // Cancel is the default: a stray Enter must never start writing or stop a job.
  return {caption, text, QMessageBox::Warning, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel};
}

// The answer of a box of `request` whose modal run returned `result`.
QMessageBox::StandardButton AnswerOf(const MessageBoxRequest& request, int result) {
  const auto chosen = static_cast<QMessageBox::StandardButton>(result);
  // The button pressed, whichever it is: a Yes/No question must be able to answer Yes.
  if (chosen != QMessageBox::NoButton && request.Buttons.testFlag(chosen)) return chosen;
  // Closed without a choice: the answer that changes nothing.
  if (request.Buttons.testFlag(QMessageBox::Cancel)) return QMessageBox::Cancel;
  if (request.Buttons.testFlag(QMessageBox::No)) return QMessageBox::No;
  return request.DefaultButton;
}

}  // namespace

MessageBoxRequest ErrorBox(const QString& text) {
  return {QStringLiteral("Error"), text, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok};
}

MessageBoxRequest TruncateBox(const QString& text) { return OkCancelWarning(QStringLiteral("Truncate"), text); }

MessageBoxRequest ReplaceBox(const QString& text) { return OkCancelWarning(QStringLiteral("Replace"), text); }

MessageBoxRequest GoOnBox(const QString& caption, const QString& text) {
  return {caption, text, QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No, QMessageBox::No};
}

MessageBoxRequest CancelBox() {
  return OkCancelWarning(QStringLiteral("Cancel"), QStringLiteral("Cancel the running task?"));
}

MessageBoxRequest DoneBox(const QString& summary) {
  return {QStringLiteral("Done"), summary, QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok};
}

MessageBoxRequest EndedEarlyBox(const QString& text) {
  return {QStringLiteral("Not completed"), text, QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok};
}

std::unique_ptr<QMessageBox> BuildMessageBox(QWidget* owner, const MessageBoxRequest& request) {
  auto box = std::make_unique<QMessageBox>(request.Icon, request.Caption, request.Text, request.Buttons, owner);
  box->setDefaultButton(request.DefaultButton);
  if (request.Buttons.testFlag(QMessageBox::Cancel)) box->setEscapeButton(QMessageBox::Cancel);
  if (request.Buttons.testFlag(QMessageBox::No)) box->setEscapeButton(QMessageBox::No);
  box->setWindowModality(Qt::WindowModal);
  return box;
}

QMessageBox::StandardButton ShowMessageBox(QWidget* owner, const MessageBoxRequest& request) {
  const std::unique_ptr<QMessageBox> box = BuildMessageBox(owner, request);
  return AnswerOf(request, box->exec());
}

void CloseShownBoxes(QWidget* owner, const MessageBoxRequest& request) {
  for (QMessageBox* box : owner->findChildren<QMessageBox*>(Qt::FindDirectChildrenOnly)) {
    if (!box->isVisible() || box->windowTitle() != request.Caption || box->text() != request.Text) continue;
    // As if its escape button were pressed: the answer that changes nothing.
    if (QAbstractButton* escape = box->escapeButton()) {
      escape->click();
    } else {
      box->reject();
    }
  }
}

}  // namespace velbrook::ui
