// Renders the application icon, which is drawn in code, into a PNG for the desktop's icon theme.
// Usage: velbrook_render_icon SIZE OUTPUT.png
#include <QGuiApplication>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>

#include "art/app_icon.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: velbrook_render_icon SIZE OUTPUT.png\n");
    return 2;
  }
  // No display is needed to draw into a pixmap.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const int size = std::atoi(argv[1]);
  if (size <= 0 || !velbrook::ui::AppIconPixmap(size).save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::fprintf(stderr, "velbrook_render_icon: could not write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
