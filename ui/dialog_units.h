#pragma once
// Dialog units: sizes that scale with the dialog's font, so the window keeps its proportions
// whatever font and screen it meets. One horizontal unit is a quarter of the font's average
// character width, one vertical unit an eighth of its character height.

#include <QFont>
#include <QRect>

#include "control_table.h"

namespace velbrook::ui {

class DialogUnits {
 public:
  // Measures the font the way dialog layouts always have: the average width of the 52 Latin
  // letters (not the font's own average, which counts wide glyphs that labels rarely use).
  explicit DialogUnits(const QFont& font);
  DialogUnits(int averageCharWidth, int charHeight);

  [[nodiscard]] int ToPixelsX(int units) const;
  [[nodiscard]] int ToPixelsY(int units) const;
  [[nodiscard]] QRect ToPixels(const DialogRect& rect) const;

  [[nodiscard]] int AverageCharWidth() const { return BaseX; }
  [[nodiscard]] int CharHeight() const { return BaseY; }

 private:
  int BaseX;
  int BaseY;
};

}  // namespace velbrook::ui
