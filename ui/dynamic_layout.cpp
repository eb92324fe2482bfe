/*
 * Computes each control's place from its first geometry and the total growth, so rounding never
 * adds up over repeated resizes.
 */
#include "dynamic_layout.h"

namespace velbrook::ui {

QRect ResizedGeometry(const QRect& initial, const ResizeShare& share, const QSize& growth) {
  const int dx = growth.width();
  const int dy = growth.height();
  // Multiplying before dividing keeps small shares: 7 pixels at 50 percent give 350 / 100 = 3.
  return {initial.x() + dx * share.MoveX / 100, initial.y() + dy * share.MoveY / 100,
          initial.width() + dx * share.SizeX / 100, initial.height() + dy * share.SizeY / 100};
}

void DynamicLayout::Add(QWidget* control, const QRect& initial, const ResizeShare& share) {
  Entries.push_back({control, initial, share});
}

void DynamicLayout::Apply(const QSize& growth) const {
  for (const Entry& entry : Entries) {
    // The QPointer turns null once its control is destroyed.
    if (entry.Control) entry.Control->setGeometry(ResizedGeometry(entry.Initial, entry.Share, growth));
  }
}

}  // namespace velbrook::ui
