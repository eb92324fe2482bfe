/*
 * Runs an Xvfb server as a child process and carries out requests on its display by running
 * command-line tools: xdotool for windows and input, xwd and convert for pictures. The constructor
 * learns the display number through a pipe, then builds the environment that all later tool runs
 * share. Waiting is done by repeating a window search until a deadline. Keys and text go to
 * whichever window has the focus, so both paths set it first, while a click is aimed by position
 * alone.
 */
#include "x_display.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace velbrook::test {
namespace {

using namespace std::chrono_literals;

// Reads the display number that the server writes once it is ready.
std::string ReadDisplayNumber(int fd, std::chrono::milliseconds limit) {
  // The number may arrive in pieces, so only a newline marks it as whole: "1" followed by "02\n"
  // gives "102". An empty result means that time ran out or the pipe ended first.
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (text.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return {};
    pollfd watch{fd, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check, which alone decides when
    // to give up.
    if (poll(&watch, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[32];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return {};
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text.substr(0, text.find('\n'));
}

}  // namespace

XDisplay::XDisplay() {
  int ready[2];
  // Close-on-exec keeps these ends from leaking into other programs started while they are open.
  if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
  // The server chooses a free display itself and says which on the descriptor.
  try {
    Server = std::make_unique<ChildProcess>(
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", "1024x768x24",
                                 "-nolisten", "tcp", "-noreset"},
        EnvironmentWith({}), ready[1]);
  } catch (...) {
    // Plain descriptors have no owner to close them, so both ends are closed by hand before the
    // exception goes on.
    close(ready[0]);
    close(ready[1]);
    throw;
  }
  // This process must give up its own write end before reading. Otherwise a server that dies early
  // would never cause an end of file, and the read would wait the full 15 seconds.
  close(ready[1]);
  const std::string number = ReadDisplayNumber(ready[0], 15s);
  close(ready[0]);
  if (number.empty()) {
    // The destructor does not run when the constructor throws, so the server is stopped here.
    Server->Stop();
    throw std::runtime_error("Xvfb did not come up:\n" + Server->Output());
  }
  // "99" becomes ":99". The name has to be set before the tool environment, which copies it into
  // DISPLAY.
  DisplayName = ":" + number;
  ToolEnvironment = EnvironmentWith({{"DISPLAY", DisplayName}});
}

XDisplay::~XDisplay() { Server->Stop(); }

RunResult XDisplay::Xdotool(const std::vector<std::string>& arguments, std::chrono::milliseconds limit) const {
  std::vector<std::string> command{"xdotool"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return RunProgram(command, ToolEnvironment, limit);
}

std::vector<std::string> XDisplay::VisibleWindows(const std::string& title) const {
  const RunResult found = Xdotool({"search", "--onlyvisible", "--name", title});
  std::vector<std::string> windows;
  std::istringstream lines(found.Output);
  for (std::string line; std::getline(lines, line);) {
    // Only lines made up wholly of digits count as window ids, which drops any message among the
    // output. The exit code is not consulted: a search without matches is simply an empty list.
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) windows.push_back(line);
  }
  return windows;
}

std::optional<std::string> XDisplay::WaitForWindow(const std::string& title, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    // Among several matches the last one listed wins. The search runs at least once, even with a
    // limit of zero, and one slow search can carry the wait past the limit.
    if (const std::vector<std::string> windows = VisibleWindows(title); !windows.empty()) return windows.back();
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

bool XDisplay::WaitUntilGone(const std::string& title, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    if (VisibleWindows(title).empty()) return true;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

bool XDisplay::Focus(const std::string& window) const {
  // With --sync xdotool returns only after the focus has changed, so the keys that follow cannot
  // land in the previous window. The limit ends the wait for a window that never takes it.
  const RunResult focused = Xdotool({"windowfocus", "--sync", window}, 5s);
  return focused.Finished && focused.ExitCode == 0;
}

bool XDisplay::Keys(const std::string& window, const std::vector<std::string>& keys) const {
  if (!Focus(window)) return false;
  std::vector<std::string> arguments{"key", "--clearmodifiers", "--delay", "30"};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  // No --window is passed: xdotool would then send synthetic events, which many programs ignore,
  // instead of real input to the focused window.
  const RunResult typed = Xdotool(arguments);
  return typed.Finished && typed.ExitCode == 0;
}

bool XDisplay::Type(const std::string& window, const std::string& text) const {
  if (!Focus(window)) return false;
  const RunResult typed = Xdotool({"type", "--clearmodifiers", "--delay", "5", text});
  return typed.Finished && typed.ExitCode == 0;
}

bool XDisplay::Click(const std::string& window, int x, int y) const {
  // Both steps share one xdotool run, and --sync holds the click back until the pointer has moved.
  // The coordinates count from the window's top left corner.
  const RunResult clicked = Xdotool(
      {"mousemove", "--sync", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
  return clicked.Finished && clicked.ExitCode == 0;
}

std::optional<XDisplay::Geometry> XDisplay::GeometryOf(const std::string& window) const {
  const RunResult shell = Xdotool({"getwindowgeometry", "--shell", window});
  // A size still at -1 after the loop shows that the tool reported none. X and Y are not checked,
  // since a window may stand partly off the screen at negative positions.
  Geometry geometry{-1, -1, -1, -1};
  std::istringstream lines(shell.Output);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t equals = line.find('=');
    // "WIDTH=640" splits into WIDTH and 640; lines with other text after the equals sign are
    // passed over before the conversion to a number.
    if (equals == std::string::npos || line.find_first_not_of("-0123456789", equals + 1) != std::string::npos) continue;
    const std::string name = line.substr(0, equals);
    const int value = std::stoi(line.substr(equals + 1));
    if (name == "X") geometry.X = value;
    if (name == "Y") geometry.Y = value;
    if (name == "WIDTH") geometry.Width = value;
    if (name == "HEIGHT") geometry.Height = value;
  }
  if (geometry.Width <= 0 || geometry.Height <= 0) return std::nullopt;
  return geometry;
}

std::filesystem::path XDisplay::Screenshot(const std::filesystem::path& pathWithoutExtension) const {
  const auto take = [&](const std::vector<std::string>& which, const std::filesystem::path& file) {
    std::vector<std::string> command{"xwd", "-silent", "-display", DisplayName, "-out", file.string()};
    command.insert(command.end(), which.begin(), which.end());
    const RunResult taken = RunProgram(command, ToolEnvironment, 10s);
    return taken.Finished && taken.ExitCode == 0;
  };
  std::filesystem::path screen = pathWithoutExtension;
  // Appending with += keeps a name that already contains a dot whole, where replace_extension
  // would cut it.
  screen += ".xwd";
  if (!take({"-root"}, screen)) return {};
  // The server's picture of the whole screen leaves some windows black (the question boxes):
  // each window's own picture is laid over it, bottom to top, where the window stands.
  std::vector<std::string> command{"convert", screen.string()};
  std::vector<std::filesystem::path> parts;
  for (const std::string& window : VisibleWindows(".")) {
    const std::optional<Geometry> place = GeometryOf(window);
    std::filesystem::path part = pathWithoutExtension;
    part += "." + window + ".xwd";
    // A window can close between the search and its picture; it is then left out and the rest of
    // the screenshot goes on.
    if (!place || !take({"-id", window}, part)) continue;
    parts.push_back(part);
    // convert works from left to right, so each part is laid on the result so far. A window at
    // 100, 50 gives "+100+50".
    command.insert(command.end(), {part.string(), "-geometry",
                                   "+" + std::to_string(place->X) + "+" + std::to_string(place->Y), "-composite"});
  }
  std::filesystem::path png = pathWithoutExtension;
  png += ".png";
  command.push_back(png.string());
  const RunResult converted = RunProgram(command, ToolEnvironment, 20s);
  std::error_code ignored;
  for (const std::filesystem::path& part : parts) std::filesystem::remove(part, ignored);
  // The bare screen picture is deleted only once the PNG exists, so a failed conversion still
  // leaves something to look at.
  if (!converted.Finished || converted.ExitCode != 0 || !std::filesystem::exists(png)) return screen;
  std::filesystem::remove(screen, ignored);
  return png;
}

}  // namespace velbrook::test
