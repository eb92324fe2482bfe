#pragma once
// A program that the journeys start beside themselves (the X server, the window, xdotool):
// started with its own environment, its output kept, waited for only within a limit, and
// ended on destruction whatever happened to the test.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace velbrook::test {

using Environment = std::map<std::string, std::string>;

// The current process's environment with `changes` laid over it.
[[nodiscard]] Environment EnvironmentWith(const Environment& changes);

class ChildProcess {
 public:
  // Starts `arguments[0]` (looked up on PATH) with `environment`. Its standard output and
  // error go to one pipe that Output() reads; `keepFd`, when not -1, is passed on open (as the
  // same number). Throws std::runtime_error when the program cannot be started.
  ChildProcess(const std::vector<std::string>& arguments, const Environment& environment, int keepFd = -1);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  [[nodiscard]] pid_t Pid() const { return ThePid; }
  // The exit status once it has ended within `limit` (-1 for a signal), else nothing.
  [[nodiscard]] std::optional<int> WaitFor(std::chrono::milliseconds limit);
  [[nodiscard]] bool Running();
  // Asks it to end (SIGTERM), then ends it (SIGKILL) if it has not within a second.
  void Stop();
  // Everything it has written so far.
  [[nodiscard]] const std::string& Output();

 private:
  void ReadAvailable();

  pid_t ThePid = -1;
  int OutputFd = -1;
  std::string Collected;
  std::optional<int> Status;
};

struct RunResult {
  bool Finished = false;  // false: still running at the limit, and then ended
  int ExitCode = -1;
  std::string Output;
};

// Runs a program to its end, but no longer than `limit`.
[[nodiscard]] RunResult RunProgram(const std::vector<std::string>& arguments, const Environment& environment,
                                   std::chrono::milliseconds limit);

}  // namespace velbrook::test
