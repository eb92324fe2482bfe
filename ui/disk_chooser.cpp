#include "disk_chooser.h"

#include "disk_dialog.h"

namespace velbrook::ui {

DiskChooser DiskDialogChooser(DiskUseSources sources, MessageBoxPresenter showMessage) {
  return [sources = std::move(sources), showMessage = std::move(showMessage)](
             QWidget* owner, DiskPurpose purpose) -> std::optional<DiskChoice> {
    CDiskDialog dialog(owner, purpose, sources, showMessage);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // OK without a selected row names no disk: emptying the source or target on that would
    // throw away what the user had set, for a click that chose nothing.
    if (dialog.SelectedPath().empty()) return std::nullopt;
    return DiskChoice{dialog.SelectedPath(), dialog.SelectedLabel()};
  };
}

}  // namespace velbrook::ui
