#include "velbrook_app.h"

#include "art/app_icon.h"
#include "engine/base/text_encoding.h"
#include "velbrook_dialog.h"

namespace velbrook {

CVelbrookApp::CVelbrookApp(int& argc, char** argv) : QApplication(argc, argv) {
  setOrganizationName(QStringLiteral("Velbrook"));
  setApplicationName(QStringLiteral("Velbrook"));
  setApplicationVersion(QStringLiteral(VELBROOK_VERSION));
  setDesktopFileName(QStringLiteral("velbrook"));
  setWindowIcon(ui::AppIcon());
  // File names are bytes: decoded the engine's way, a name that is not valid UTF-8 still
  // reaches the system unchanged.
  for (int i = 0; i < argc; ++i) ProgramArguments.push_back(WideFromUtf8(argv[i]));
}

int CVelbrookApp::Run() {
  CVelbrookDialog dialog(ProgramArguments);
  dialog.exec();
  return 0;
}

}  // namespace velbrook
