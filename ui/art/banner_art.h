#pragma once

#include <QPixmap>

namespace velbrook::ui {

// The 320 x 32 picture at the top left of the main window: the icon, the program's name and
// what it does, on white.
[[nodiscard]] QPixmap BannerPixmap();

}  // namespace velbrook::ui
