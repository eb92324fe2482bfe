/*
 * Paints the icon as vector shapes on a 64 x 64 grid that the painter scales to the wanted size.
 * The icon holds seven sizes, each drawn afresh instead of being stretched from one picture.
 */
#include "app_icon.h"

#include <QPainter>

namespace velbrook::ui {
namespace {

const QColor Blue(0x1e, 0x5a, 0xa0);
const QColor Paper(0xf2, 0xf5, 0xfa);
const QColor PaperTrack(0xc5, 0xd3, 0xe6);
const QColor Amber(0xff, 0xc8, 0x45);
const QColor AmberTrack(0xe0, 0xa5, 0x20);

// Sets its own pens and brushes, and leaves the painter with no pen and a blue brush.
void Platter(QPainter& painter, QPointF centre, const QColor& face, const QColor& track) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(face);
  painter.drawEllipse(centre, 15, 15);
  painter.setPen(QPen(track, 1.5));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(centre, 10, 10);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Blue);
  painter.drawEllipse(centre, 4.5, 4.5);
}

}  // namespace

QPixmap AppIconPixmap(int size) {
  QPixmap pixmap(size, size);
  // A new pixmap has undefined contents, so the corners outside the rounded square must be cleared
  // first.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / 64.0, size / 64.0);  // drawn on the 64 x 64 grid of the SVG
  painter.setPen(Qt::NoPen);
  painter.setBrush(Blue);
  painter.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
  Platter(painter, {24, 25}, Paper, PaperTrack);
  painter.setBrush(Blue);
  // Radius 16.5 under a platter of radius 15 leaves a rim of 1.5 grid units. It must be drawn
  // between the two platters.
  painter.drawEllipse(QPointF(40, 40), 16.5, 16.5);  // a blue rim keeps the copy apart from the original
  Platter(painter, {40, 40}, Amber, AmberTrack);
  return pixmap;
}

QIcon AppIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(AppIconPixmap(size));
  return icon;
}

}  // namespace velbrook::ui
