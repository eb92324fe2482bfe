#include "velbrook_window.h"

#include <stdexcept>

#include "control_table.h"

namespace velbrook::test {

using namespace std::chrono_literals;

VelbrookWindow::VelbrookWindow(const XDisplay& display, const std::filesystem::path& home) : Display(display) {
  std::filesystem::create_directories(home / "runtime");
  std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
  Program = std::make_unique<ChildProcess>(
      std::vector<std::string>{VELBROOK_WINDOW_PROGRAM},
      EnvironmentWith({{"DISPLAY", display.Name()},
                       {"QT_QPA_PLATFORM", "xcb"},
                       {"HOME", home.string()},
                       {"XDG_CONFIG_HOME", (home / "config").string()},
                       {"XDG_CACHE_HOME", (home / "cache").string()},
                       {"XDG_RUNTIME_DIR", (home / "runtime").string()}}));
  const std::optional<std::string> window = Display.WaitForWindow("^Velbrook Free", 20s);
  if (!window) throw std::runtime_error("the window did not come up:\n" + Program->Output());
  WindowId = *window;
}

VelbrookWindow::~VelbrookWindow() { Program->Stop(); }

bool VelbrookWindow::TypePaths(const std::string& source, const std::string& target) {
  // The source box has the focus when the window opens; Tab leads on to the target box.
  return Display.Keys(WindowId, {"ctrl+a"}) && Display.Type(WindowId, source) &&
         Display.Keys(WindowId, {"Return", "Tab", "ctrl+a"}) && Display.Type(WindowId, target) &&
         Display.Keys(WindowId, {"Return"});
}

bool VelbrookWindow::TabToStartAndPress() { return Display.Keys(WindowId, {"Tab", "space"}); }

bool VelbrookWindow::ClickStart() {
  // The window keeps its first size, in which every control stands where the control table
  // puts it: the middle of Start, scaled from the table's units to the window's pixels.
  const std::optional<XDisplay::Geometry> size = Display.GeometryOf(WindowId);
  if (!size) return false;
  for (const ui::ControlEntry& entry : ui::MainDialogControls) {
    if (entry.Name != "StartButton") continue;
    const int x = (entry.Rect.X + entry.Rect.Width / 2) * size->Width / ui::MainDialogArea.Width;
    const int y = (entry.Rect.Y + entry.Rect.Height / 2) * size->Height / ui::MainDialogArea.Height;
    return Display.Click(WindowId, x, y);
  }
  return false;
}

bool VelbrookWindow::PressFocusedButton() { return Display.Keys(WindowId, {"space"}); }

}  // namespace velbrook::test
