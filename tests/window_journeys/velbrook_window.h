#pragma once
// The real program's window on an X display, driven as a person drives it: paths typed into
// its boxes, Start pressed, questions answered with keys.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "x_display.h"

namespace velbrook::test {

class VelbrookWindow {
 public:
  // Starts the program with `home` as its home and configuration folder, and waits for its
  // window. Throws std::runtime_error with the program's output when no window comes.
  VelbrookWindow(const XDisplay& display, const std::filesystem::path& home);
  ~VelbrookWindow();
  VelbrookWindow(const VelbrookWindow&) = delete;
  VelbrookWindow& operator=(const VelbrookWindow&) = delete;

  [[nodiscard]] const std::string& Id() const { return WindowId; }
  [[nodiscard]] bool Running() { return Program->Running(); }
  [[nodiscard]] std::string Output() { return Program->Output(); }

  // Types both paths into their boxes, each taken with Enter.
  [[nodiscard]] bool TypePaths(const std::string& source, const std::string& target);
  // Presses Start from the keyboard: Tab from the target box, then Space.
  [[nodiscard]] bool TabToStartAndPress();
  // Clicks Start with the mouse.
  [[nodiscard]] bool ClickStart();
  // Presses Space on the control that has the focus (Cancel, while a job runs).
  [[nodiscard]] bool PressFocusedButton();

 private:
  const XDisplay& Display;
  std::unique_ptr<ChildProcess> Program;
  std::string WindowId;
};

}  // namespace velbrook::test
