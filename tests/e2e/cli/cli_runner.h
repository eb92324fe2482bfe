#pragma once
// Runs velbrook-cli as a user would, with its own settings folder, and captures what it says.

#include <sys/types.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

namespace velbrook::test {

struct CliRun {
  int ExitStatus = -1;
  std::string Out;  // the log
  std::string Err;  // errors, questions

  // The log's lines.
  [[nodiscard]] std::vector<std::string> OutLines() const;
  [[nodiscard]] bool OutHasLine(const std::string& line) const;
};

struct CliCall {
  std::vector<std::string> Args;
  std::filesystem::path ConfigHome;  // XDG_CONFIG_HOME for the run: where the settings are read
  std::filesystem::path WorkDir;
  // Sends this signal once `SignalAfter` exists and has grown past `SignalAfterBytes`.
  int Signal = 0;
  std::filesystem::path SignalAfter{};
  std::uintmax_t SignalAfterBytes = 0;
  // Or sends it once standard error contains this text (a question, for instance).
  std::string SignalWhenErrSays{};
  // Or (as well) sends it once this returns true; it is asked every 2 ms with the program's process id
  // while the program runs, also without a signal, for a fixture that acts at a moment of the
  // job (a source disk taken out).
  std::function<bool(pid_t)> SignalWhen{};
  // Or once the program has read more than this many bytes (its rchar in /proc/PID/io): past
  // the source's size, the copy is over and the image is being finished or read back.
  std::uintmax_t SignalAfterReadBytes = 0;
  // Runs the program under this one (strace and its options) instead of directly; not for a
  // call with a Signal, which would reach the program above.
  std::vector<std::string> RunUnder{};
  // Runs the program as an unprivileged user (through setpriv) instead of root: "nobody", or
  // the user and group of UnprivilegedId.
  bool Unprivileged = false;
  unsigned UnprivilegedId = 65534;
  // 0 or more: standard output is a pipe whose reader takes this many lines and then closes
  // it, as `| head -N` does; Out holds what it read.
  int StdoutLines = -1;
  // Standard error is a pipe that nobody reads: every write to it fails.
  bool StderrClosed = false;
  // Standard input is a terminal (that nobody types on) instead of /dev/null.
  bool Terminal = false;
  // Typed on that terminal once the program runs ("y\n" answers a question).
  std::string TerminalTyped{};
  // Above 0: runs the program (through prlimit) with at most this many open descriptors.
  int FileLimit = 0;
};

[[nodiscard]] CliRun RunCli(const CliCall& call);

// Whether the program under test carries a sanitizer runtime, which opens files of its own.
#ifdef VELBROOK_SANITIZED
inline constexpr bool ProgramIsSanitized = true;
#else
inline constexpr bool ProgramIsSanitized = false;
#endif

}  // namespace velbrook::test
