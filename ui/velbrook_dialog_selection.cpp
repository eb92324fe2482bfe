// How the user names the source and the target, and the menu commands.
#include <QAbstractButton>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include "command_ids.h"
#include "default_image_name.h"
#include "path_text.h"
#include "engine/system/raw_disk.h"
#include "velbrook_dialog.h"

namespace velbrook {
namespace {

// The box's own context menu takes the focus for a moment, but the user is still editing the
// box: taking (and, for the target, renaming) the text then would change it under the paste.
bool FocusWentToOwnPopup(const QObject* box, const QEvent* event) {
  if (static_cast<const QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) return false;
  const QWidget* popup = QApplication::activePopupWidget();
  return popup && popup->parent() == box;
}

}  // namespace

void CVelbrookDialog::TakeCommandLine(const std::vector<std::wstring>& arguments) {
  if (arguments.size() > 1) TakeSourcePath(arguments[1], L"");
  if (arguments.size() > 2) TakeTargetPath(arguments[2]);
}

void CVelbrookDialog::TakeSourcePath(const std::wstring& path, const std::wstring& label) {
  TheController.SetSourcePath(path, label);
  TheControls.SourceBox->setText(QString::fromStdWString(TheController.Request().SourcePath));
  UpdateControls();
}

void CVelbrookDialog::TakeTargetPath(const std::wstring& path) {
  TheController.SetTargetPath(path);
  ShowTarget();
  UpdateControls();
}

bool CVelbrookDialog::IsPathBox(const QObject* object) const {
  return object == TheControls.SourceBox || object == TheControls.TargetBox;
}

bool CVelbrookDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut && IsPathBox(watched) && !FocusWentToOwnPopup(watched, event)) {
    if (watched == TheControls.SourceBox) OnSourceKillFocus();
    if (watched == TheControls.TargetBox) OnTargetKillFocus();
  }
  return QDialog::eventFilter(watched, event);
}

void CVelbrookDialog::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (!enter) {
    QDialog::keyPressEvent(event);
    return;
  }
  // Enter presses the focused button. Anywhere else it does nothing: a path box has already
  // taken its text (returnPressed), and ending the window on Enter would throw away the report
  // of the last job.
  if (auto* button = qobject_cast<QAbstractButton*>(focusWidget()); button && button->isEnabled()) button->click();
  event->accept();
}

void CVelbrookDialog::OnSourceKillFocus() {
  // Disabling the focused box at the start of a job also takes its focus away; the endpoints
  // must not change under a running job.
  if (TheController.Running()) return;
  // Leaving the box without changing its text keeps the description that Source Disk gave;
  // a typed source has none.
  const std::wstring path = ui::TrimmedPath(TheControls.SourceBox->text().toStdWString());
  const JobRequest& job = TheController.Request();
  TakeSourcePath(path, path == job.SourcePath ? std::wstring(job.SourceLabel) : std::wstring());
}

void CVelbrookDialog::OnTargetKillFocus() {
  if (TheController.Running()) return;
  TakeTargetPath(ui::TrimmedPath(TheControls.TargetBox->text().toStdWString()));
}

void CVelbrookDialog::OpenImage() {
  const QString current = TheControls.SourceBox->text();
  const std::wstring text = current.toStdWString();
  const bool isDisk = TheController.Paths().IsPhysicalDrivePath(text) || NamesBlockDevice(text);
  const std::optional<QString> chosen = Seams.ChooseFile(this, ui::OpenImageRequest(isDisk ? QString() : current));
  if (chosen) TakeSourcePath(chosen->toStdWString(), L"");
}

void CVelbrookDialog::SaveImage() {
  QString name = TheControls.TargetBox->text();
  if (name.isEmpty()) name = QString::fromStdWString(ui::DefaultImageName(TheController.Request(), TheController.Preview().SourceKind, TheController.Paths()));
  const std::optional<QString> chosen = Seams.ChooseFile(this, ui::SaveImageRequest(name));
  if (!chosen) return;
  const std::wstring path = chosen->toStdWString();
  TakeTargetPath(path);
  // The save dialog asked before a file there is replaced; Start asks only about a name the
  // dialog did not show (one that the extension rule changed).
  if (TheController.Request().TargetPath == path) TheController.ConfirmReplace(path);
}

void CVelbrookDialog::SourceDisk() {
  if (!Seams.ChooseDisk) return;
  if (const std::optional<ui::DiskChoice> disk = Seams.ChooseDisk(this, ui::DiskPurpose::Source)) {
    TakeSourcePath(disk->Path, disk->Label);
  }
}

void CVelbrookDialog::TargetDisk() {
  if (!Seams.ChooseDisk) return;
  if (const std::optional<ui::DiskChoice> disk = Seams.ChooseDisk(this, ui::DiskPurpose::Target)) {
    TakeTargetPath(disk->Path);
  }
}

void CVelbrookDialog::OnCommand(int commandId) {
  // Menus are out of reach during a job; a command that slips through must not touch it.
  if (TheController.Running()) return;
  // The target's extension follows the compression, from the text the box shows now.
  const std::wstring targetText = TheControls.TargetBox->text().toStdWString();
  switch (commandId) {
    case ui::CommandId::SourceDisk: SourceDisk(); return;
    case ui::CommandId::OpenImage: OpenImage(); return;
    case ui::CommandId::TargetDisk: TargetDisk(); return;
    case ui::CommandId::SaveImage: SaveImage(); return;
    case ui::CommandId::CompressionEnabled:
      TheController.ToggleCompression(targetText);
      ShowTarget();
      break;
    case ui::CommandId::Verify: TheController.ToggleVerify(); break;
    case ui::CommandId::Sha256: TheController.ToggleSha256(); break;
    default:
      if (const std::optional<CompressionKind> type = ui::CompressionTypeOfCommand(commandId)) {
        TheController.SelectCompressionType(*type, targetText);
        ShowTarget();
      } else if (const std::optional<int> level = ui::CompressionLevelOfCommand(commandId)) {
        TheController.SelectCompressionLevel(*level);
      }
      break;
  }
  UpdateControls();
}

}  // namespace velbrook
