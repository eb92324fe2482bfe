#include "message_boxes.h"

namespace velbrook::ui {
namespace {

MessageBoxRequest OkCancelWarning(const QString& caption, const QString& text) {
  // Cancel is the default: a stray Enter must never start writing or stop a job.
  return {caption, text, QMessageBox::Warning, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel};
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
  const int chosen = box->exec();
  if (chosen == QMessageBox::Ok) return QMessageBox::Ok;
  return request.Buttons.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel : QMessageBox::Ok;
}

}  // namespace velbrook::ui
