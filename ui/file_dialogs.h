#pragma once
// The file dialogs of "Open Image" and "Save Image", described as data, and the one place that
// shows them. The window asks a FileDialogPresenter, so tests can choose a file without a
// dialog and see what would have been shown.

#include <QFileDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace velbrook::ui {

enum class FileDialogMode {
  Open,  // only an existing file can be confirmed
  Save,  // an existing file is confirmed only after the user agreed to replace it
};

struct FileDialogRequest {
  FileDialogMode Mode = FileDialogMode::Open;
  QString Caption;
  QString InitialName;  // empty: the dialog starts without a file name
  QStringList NameFilters;

  friend bool operator==(const FileDialogRequest&, const FileDialogRequest&) = default;
};

// Shows the dialog modally over `owner`; the chosen full path, or nothing when cancelled.
using FileDialogPresenter = std::function<std::optional<QString>(QWidget* owner, const FileDialogRequest&)>;

// The filters of the save dialog: the image extensions, and every file.
[[nodiscard]] QStringList ImageNameFilters();
// The filters of the open dialog: those, with downloaded images (.img, .iso, .zip) before
// every file.
[[nodiscard]] QStringList OpenImageNameFilters();

[[nodiscard]] FileDialogRequest OpenImageRequest(const QString& initialName);
[[nodiscard]] FileDialogRequest SaveImageRequest(const QString& initialName);

// The dialog as it will be shown, not yet shown: separate so that its settings can be checked.
// No default suffix is set: the target's extension is the settings' business, not the dialog's.
[[nodiscard]] std::unique_ptr<QFileDialog> BuildFileDialog(QWidget* owner, const FileDialogRequest& request);

// The presenter of the real program: BuildFileDialog, then a modal run.
[[nodiscard]] std::optional<QString> ShowFileDialog(QWidget* owner, const FileDialogRequest& request);

}  // namespace velbrook::ui
