#include "dialog_units.h"

#include <QFontMetrics>
#include <QString>

namespace velbrook::ui {
namespace {

// Rounds like the traditional multiply-then-divide of dialog layouts, half away from zero.
int Scale(int units, int base, int divisor) {
  const long long product = static_cast<long long>(units) * base;
  const long long half = divisor / 2;
  return static_cast<int>(product >= 0 ? (product + half) / divisor : -((-product + half) / divisor));
}

int AverageLetterWidth(const QFontMetrics& metrics) {
  static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // Half-up rounding of the average over 52 letters, in whole pixels.
  return (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font)
    : BaseX(AverageLetterWidth(QFontMetrics(font))), BaseY(QFontMetrics(font).height()) {}

DialogUnits::DialogUnits(int averageCharWidth, int charHeight) : BaseX(averageCharWidth), BaseY(charHeight) {}

int DialogUnits::ToPixelsX(int units) const { return Scale(units, BaseX, 4); }

int DialogUnits::ToPixelsY(int units) const { return Scale(units, BaseY, 8); }

QRect DialogUnits::ToPixels(const DialogRect& rect) const {
  return {ToPixelsX(rect.X), ToPixelsY(rect.Y), ToPixelsX(rect.Width), ToPixelsY(rect.Height)};
}

}  // namespace velbrook::ui
