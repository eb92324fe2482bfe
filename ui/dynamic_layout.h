#pragma once
// The resize rule of the main window: when the window grows, every control moves and grows by
// fixed percentages of the growth, measured from the window's first size. The window never
// gets smaller than that, so the growth is never negative.

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <vector>

#include "control_table.h"

namespace velbrook::ui {

// Where a control whose first geometry was `initial` belongs after the window grew by `growth`.
[[nodiscard]] QRect ResizedGeometry(const QRect& initial, const ResizeShare& share, const QSize& growth);

class DynamicLayout {
 public:
  void Add(QWidget* control, const QRect& initial, const ResizeShare& share);
  // Places every control for a window whose client area grew by `growth` since its first size.
  void Apply(const QSize& growth) const;

 private:
  struct Entry {
    QPointer<QWidget> Control;
    QRect Initial;
    ResizeShare Share;
  };
  std::vector<Entry> Entries;
};

}  // namespace velbrook::ui
