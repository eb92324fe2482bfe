#pragma once
// The application object: prepares the program and runs its one window until it ends.

#include <QApplication>
#include <string>
#include <vector>

namespace velbrook {

class CVelbrookApp : public QApplication {
  Q_OBJECT

 public:
  CVelbrookApp(int& argc, char** argv);

  // Runs the main window; returns the program's exit status once the window has ended.
  int Run();

  // The arguments as the window takes them, the program first; those that Qt itself
  // understands (-style, -platform, ...) are already removed.
  [[nodiscard]] const std::vector<std::wstring>& Arguments() const { return ProgramArguments; }

 private:
  std::vector<std::wstring> ProgramArguments;
};

}  // namespace velbrook
