/*
 * Paints the banner from left to right: icon, name, tagline. The tagline starts where the drawn
 * name ends, so the name has to be painted first.
 */
#include "banner_art.h"

#include <QFont>
#include <QPainter>

#include "app_icon.h"

namespace velbrook::ui {

QPixmap BannerPixmap() {
  QPixmap banner(320, 32);
  banner.fill(Qt::white);
  QPainter painter(&banner);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.drawPixmap(2, 2, AppIconPixmap(28));

  QFont name = painter.font();
  name.setPixelSize(19);
  name.setBold(true);
  painter.setFont(name);
  painter.setPen(QColor(0x1e, 0x5a, 0xa0));
  const QRect nameArea(38, 0, 140, 32);
  QRect nameDrawn;
  painter.drawText(nameArea, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Velbrook"), &nameDrawn);

  QFont tagline = painter.font();
  tagline.setPixelSize(11);
  tagline.setBold(false);
  painter.setFont(tagline);
  painter.setPen(QColor(0x5f, 0x67, 0x70));
  // If the name ends at 130, the tagline starts at 140 and is 178 wide, which leaves 2 pixels free
  // at the right edge.
  painter.drawText(QRect(nameDrawn.right() + 10, 1, 320 - nameDrawn.right() - 12, 32), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Disk cloning and imaging"));
  return banner;
}

}  // namespace velbrook::ui
