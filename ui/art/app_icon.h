#pragma once
// Velbrook's own pictures, drawn in code so that they need no image plugin at run time.

#include <QIcon>
#include <QPixmap>

namespace velbrook::ui {

// Two disk platters, the copy overlapping its original (resources/velbrook.svg is the same
// picture for desktop menus).
[[nodiscard]] QIcon AppIcon();
[[nodiscard]] QPixmap AppIconPixmap(int size);

}  // namespace velbrook::ui
