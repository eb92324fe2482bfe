#pragma once
// A virtual X server (Xvfb) on a free display for the journeys, and the tools that act on it:
// xdotool for real input events and window look-ups, xwd for pictures of the screen.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"

namespace velbrook::test {

class XDisplay {
 public:
  // Starts the server and waits (a bounded time) until it takes clients. Throws
  // std::runtime_error with the server's output when it does not come up.
  XDisplay();
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  // ":N".
  [[nodiscard]] const std::string& Name() const { return DisplayName; }

  // Runs xdotool with these arguments on this display, for no longer than `limit`.
  [[nodiscard]] RunResult Xdotool(const std::vector<std::string>& arguments,
                                  std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  // The visible windows whose title matches the regular expression `title`.
  [[nodiscard]] std::vector<std::string> VisibleWindows(const std::string& title) const;
  // Waits up to `limit` for a visible window whose title matches `title`.
  [[nodiscard]] std::optional<std::string> WaitForWindow(const std::string& title, std::chrono::milliseconds limit) const;
  // Waits up to `limit` until no visible window's title matches `title`.
  [[nodiscard]] bool WaitUntilGone(const std::string& title, std::chrono::milliseconds limit) const;

  // Gives `window` the keyboard focus, then types `keys` (xdotool key names) into it.
  [[nodiscard]] bool Keys(const std::string& window, const std::vector<std::string>& keys) const;
  // Gives `window` the keyboard focus, then types `text` into it.
  [[nodiscard]] bool Type(const std::string& window, const std::string& text) const;
  // Clicks the left button at `x`, `y` within `window`.
  [[nodiscard]] bool Click(const std::string& window, int x, int y) const;
  struct Geometry {
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;
  };
  // Where `window` is on the screen, and its size.
  [[nodiscard]] std::optional<Geometry> GeometryOf(const std::string& window) const;

  // A picture of the whole screen with every visible window on it, at `pathWithoutExtension`
  // .png (or the bare screen as .xwd where the converter is missing); returns the file
  // written, or an empty path.
  [[nodiscard]] std::filesystem::path Screenshot(const std::filesystem::path& pathWithoutExtension) const;

 private:
  [[nodiscard]] bool Focus(const std::string& window) const;

  std::string DisplayName;
  std::unique_ptr<ChildProcess> Server;
  Environment ToolEnvironment;
};

}  // namespace velbrook::test
