/*
 * Turns an open or save request, held as plain data, into a configured Qt dialog and runs it. The
 * request builders pick mode, caption and filters, BuildFileDialog applies them, and
 * ShowFileDialog reduces the outcome to one path or nothing.
 */
#include "file_dialogs.h"

namespace velbrook::ui {

QStringList ImageNameFilters() {
  // The image filter has to stay first: the open dialog's list takes it with front(), and Qt
  // preselects the first filter.
  return {QStringLiteral("Disk Image (*.dsk *.dsk.gz *.dsk.bz2 *.dsk.zz *.dsk.zst *.dsk.xz)"),
          QStringLiteral("All files (*)")};
}

QStringList OpenImageNameFilters() {
  // Images as they are offered for download carry other names; they are only ever read.
  return {ImageNameFilters().front(),
          QStringLiteral("Downloaded Image (*.img *.img.gz *.img.xz *.img.zst *.img.bz2 *.iso *.zip)"),
          QStringLiteral("All files (*)")};
}

FileDialogRequest OpenImageRequest(const QString& initialName) {
  return {FileDialogMode::Open, QStringLiteral("Open Image"), initialName, OpenImageNameFilters()};
}

FileDialogRequest SaveImageRequest(const QString& initialName) {
  return {FileDialogMode::Save, QStringLiteral("Save Image"), initialName, ImageNameFilters()};
}

std::unique_ptr<QFileDialog> BuildFileDialog(QWidget* owner, const FileDialogRequest& request) {
  auto dialog = std::make_unique<QFileDialog>(owner, request.Caption);
  const bool open = request.Mode == FileDialogMode::Open;
  dialog->setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  // AnyFile lets the user type the name of a file that does not exist yet, which ExistingFile
  // would refuse.
  dialog->setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  // Asking before an existing file is replaced is the save dialog's default; keep it on.
  dialog->setOption(QFileDialog::DontConfirmOverwrite, false);
  dialog->setDefaultSuffix(QString());
  dialog->setNameFilters(request.NameFilters);
  if (!request.InitialName.isEmpty()) dialog->selectFile(request.InitialName);
  return dialog;
}

std::optional<QString> ShowFileDialog(QWidget* owner, const FileDialogRequest& request) {
  const std::unique_ptr<QFileDialog> dialog = BuildFileDialog(owner, request);
  if (dialog->exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog->selectedFiles();
  // Calling front() on an empty list is undefined, so an accepted dialog without a file counts as
  // cancelled.
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.front();
}

}  // namespace velbrook::ui
