#pragma once
// The menus of the "Source" and "Target" buttons. Every item carries its command id as data,
// so one handler can route whichever item was chosen.

#include <QMenu>

namespace velbrook::ui {

class CompressionMenu;

// "Source Disk", "Open Image".
[[nodiscard]] QMenu* BuildSourceMenu(QWidget* parent);

struct TargetMenu {
  QMenu* Menu = nullptr;                  // "Target Disk", "Save Image", "Compression", then the checks
  CompressionMenu* Compression = nullptr;  // its third item
  QAction* Verify = nullptr;               // "Verify": read the target back after the copy
  QAction* Sha256 = nullptr;               // "SHA-256 Checksum"
};
[[nodiscard]] TargetMenu BuildTargetMenu(QWidget* parent);

}  // namespace velbrook::ui
