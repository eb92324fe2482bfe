#pragma once
// The "Compression" popup of the Target menu: "Enabled", the three compressors and the nine
// levels. It only shows the settings; the window decides what a choice does.

#include <QMenu>
#include <map>

#include "engine/job/clone_job.h"

class QActionGroup;

namespace velbrook::ui {

class CompressionMenu : public QMenu {
  Q_OBJECT

 public:
  explicit CompressionMenu(QWidget* parent);

  // Every item greyed or not; the marks follow the settings either way, so a greyed menu still
  // shows what the next image target will get. A type or level out of range leaves its marks
  // as they are.
  void ShowSettings(bool greyed, bool compress, CompressionKind type, int level);

  // The item of a command id, or null.
  [[nodiscard]] QAction* Item(int commandId) const;

 private:
  QAction* AddItem(int commandId, const QString& text, QActionGroup* group);

  std::map<int, QAction*> ItemsById;
};

}  // namespace velbrook::ui
