#pragma once
// The main window's message boxes, described as data, and the one place that shows them.
// The window asks a MessageBoxPresenter, so tests can answer a box and see what it showed.

#include <QMessageBox>
#include <QString>
#include <functional>
#include <memory>

namespace velbrook::ui {

struct MessageBoxRequest {
  QString Caption;
  QString Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons Buttons = QMessageBox::Ok;
  QMessageBox::StandardButton DefaultButton = QMessageBox::Ok;

  friend bool operator==(const MessageBoxRequest&, const MessageBoxRequest&) = default;
};

// Shows the box modally over `owner` and returns the button chosen. Closing the box without
// a choice counts as Cancel where there is one, else as No, else as the default button.
using MessageBoxPresenter = std::function<QMessageBox::StandardButton(QWidget* owner, const MessageBoxRequest&)>;

// A failed or refused start.
[[nodiscard]] MessageBoxRequest ErrorBox(const QString& text);
// Whether to write onto a target disk that is smaller than the source.
[[nodiscard]] MessageBoxRequest TruncateBox(const QString& text);
// Whether to replace an existing image file with the one the job writes.
[[nodiscard]] MessageBoxRequest ReplaceBox(const QString& text);

// A question before a start goes on despite a warning: Yes and No, No the default (Escape
// answers No). `caption` names the concern.
[[nodiscard]] MessageBoxRequest GoOnBox(const QString& caption, const QString& text);
// Whether to stop the running job (and then end the program).
[[nodiscard]] MessageBoxRequest CancelBox();
// The summary of a finished job.
[[nodiscard]] MessageBoxRequest DoneBox(const QString& summary);
// The end of a job that did not complete: why, and what was copied.
[[nodiscard]] MessageBoxRequest EndedEarlyBox(const QString& text);

// The box as it will be shown, not yet shown: separate so that its buttons can be checked.
[[nodiscard]] std::unique_ptr<QMessageBox> BuildMessageBox(QWidget* owner, const MessageBoxRequest& request);

// The presenter of the real program: BuildMessageBox, then a modal run.
[[nodiscard]] QMessageBox::StandardButton ShowMessageBox(QWidget* owner, const MessageBoxRequest& request);

// Closes every box of `request` that ShowMessageBox shows over `owner` now, as its escape
// button would: for a question that the course of events has already answered.
void CloseShownBoxes(QWidget* owner, const MessageBoxRequest& request);

}  // namespace velbrook::ui
