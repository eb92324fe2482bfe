/*
 * Starts the command-line program as a child process with controlled standard streams,
 * environment, signal state and user, and collects its exit status and output. RunCli prepares the
 * file actions, environment and argument list, spawns the child, types on its terminal or reads
 * its pipe, may poll for the moment to send a signal, and then waits for the end. Output normally
 * goes through two temporary files, which can be read while the child still runs and are removed
 * after it ends.
 */
#include "cli_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace velbrook::test {
namespace fs = std::filesystem;

// A last line without a newline still counts, and empty lines are kept: "a\n\nb" gives "a", "" and
// "b". Empty output gives no lines.
std::vector<std::string> CliRun::OutLines() const {
  std::vector<std::string> lines;
  std::istringstream in(Out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Matches a whole line, not a part of one.
bool CliRun::OutHasLine(const std::string& line) const {
  const auto lines = OutLines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

namespace {
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The bytes the process has read so far, through any descriptor; 0 when that cannot be told.
std::uintmax_t BytesRead(pid_t pid) {
  // The file holds pairs such as "rchar: 5000", so key and value are read in turn until the wanted
  // key comes.
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  for (std::string key; io >> key;) {
    std::uintmax_t value = 0;
    if (!(io >> value)) break;
    if (key == "rchar:") return value;
  }
  return 0;
}
}  // namespace

CliRun RunCli(const CliCall& call) {
  // The process id keeps test programs that run at the same time apart, and the random number
  // separates calls within one of them.
  const fs::path outFile = fs::temp_directory_path() / ("velbrook-cli-out-" + std::to_string(getpid()) + "-" +
                                                        std::to_string(std::rand()));
  const fs::path errFile = outFile.string() + ".err";

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int terminal = -1;
  int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
  // For failures before the spawn. The result keeps ExitStatus at -1, which no finished program
  // yields.
  const auto giveUp = [&] {
    posix_spawn_file_actions_destroy(&actions);
    for (int fd : {terminal, outPipe[0], outPipe[1], errPipe[1]}) {
      if (fd >= 0) close(fd);
    }
    return CliRun{};
  };
  // Only the master side is held here, and the child opens the other side as its descriptor 0. The
  // master has to stay open while the child may read, since closing it hangs up the terminal.
  if (call.Terminal) {
    terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) return giveUp();
    posix_spawn_file_actions_addopen(&actions, 0, ptsname(terminal), O_RDWR | O_NOCTTY, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (call.StdoutLines >= 0) {
    if (pipe2(outPipe, O_CLOEXEC) != 0) return giveUp();
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  } else {
    // Opened in the child before any setpriv runs, so mode 0600 does not keep an unprivileged run
    // from writing its output.
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  if (call.StderrClosed) {
    if (pipe2(errPipe, O_CLOEXEC) != 0) return giveUp();
    // With the reading end gone before the child starts, even its first write to standard error
    // fails.
    close(errPipe[0]);
    errPipe[0] = -1;
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  if (!call.WorkDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, call.WorkDir.c_str());
  // The program starts with standard input, output and error only, whatever ctest left open here.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // The inherited values are dropped so that each of the two names occurs once, with the value
    // from the call.
    if (!entry.starts_with("XDG_CONFIG_HOME=") && !entry.starts_with("HOME=")) env.push_back(entry);
  }
  env.push_back("XDG_CONFIG_HOME=" + call.ConfigHome.string());
  env.push_back("HOME=" + call.ConfigHome.string());
  // These pointers refer into the strings of env, which must not change until the spawn is done.
  // The same holds for argv and args.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<std::string> args;
  // The launchers are chained: setpriv, then prlimit, then RunUnder, then the program. setpriv and
  // prlimit each replace themselves with the next command, so the process id stays the same and a
  // signal sent to it reaches the program.
  if (call.Unprivileged) {
    const std::string id = std::to_string(call.UnprivilegedId);
    args = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
  }
  if (call.FileLimit > 0) {
    args.push_back("/usr/bin/prlimit");
    args.push_back("--nofile=" + std::to_string(call.FileLimit));
  }
  args.insert(args.end(), call.RunUnder.begin(), call.RunUnder.end());
  args.push_back(VELBROOK_CLI_PROGRAM);
  args.insert(args.end(), call.Args.begin(), call.Args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The stop signals as a terminal session delivers them, whatever this test program inherited.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  sigemptyset(&signals);
  // The set is still empty here, so no signal starts out blocked. It is then filled and used again
  // for the signals reset to their default action, because ignored signals would stay ignored
  // across exec.
  posix_spawnattr_setsigmask(&attributes, &signals);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&signals, signal);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  CliRun run;
  pid_t pid = -1;
  const int spawned = call.RunUnder.empty() ? posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data())
                                            : posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent's copies of the writing ends must go, or the read loop below would never see the
  // end of the output.
  for (int fd : {outPipe[1], errPipe[1]}) {
    if (fd >= 0) close(fd);
  }
  if (spawned != 0) {
    for (int fd : {outPipe[0], terminal}) {
      if (fd >= 0) close(fd);
    }
    return run;
  }
  // What the user types: the terminal keeps it until the program reads a line.
  // (A short write shows as the question left unanswered.)
  if (terminal >= 0 && !call.TerminalTyped.empty()) {
    (void)!write(terminal, call.TerminalTyped.data(), call.TerminalTyped.size());
  }

  if (outPipe[0] >= 0) {
    // Read up to the wanted number of lines (or the end), then close as `head` would.
    for (int lines = 0; lines < call.StdoutLines;) {
      char c = 0;
      const ssize_t got = read(outPipe[0], &c, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      run.Out += c;
      if (c == '\n') ++lines;
    }
    close(outPipe[0]);
  }

  if (call.Signal != 0 || call.SignalWhen) {
    std::error_code ec;
    const auto running = [pid] {
      siginfo_t info{};
      // WNOWAIT leaves an ended child to be collected, so waitpid below still gets its status.
      // si_pid stays 0 while the child runs.
      return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    };
    // SignalWhen is asked first and can decide alone. Of the other conditions only the first one
    // set counts: the text on standard error, then the bytes read, then the size of the file.
    const auto due = [&] {
      if (call.SignalWhen && call.SignalWhen(pid)) return true;
      if (!call.SignalWhenErrSays.empty()) return Slurp(errFile).find(call.SignalWhenErrSays) != std::string::npos;
      if (call.SignalAfterReadBytes > 0) return BytesRead(pid) > call.SignalAfterReadBytes;
      return !call.SignalAfter.empty() && fs::exists(call.SignalAfter, ec) &&
             fs::file_size(call.SignalAfter, ec) > call.SignalAfterBytes;
    };
    // A child that ends before the condition holds gets no signal.
    while (running()) {
      if (due()) {
        if (call.Signal == 0) break;
        kill(pid, call.Signal);
        // Should the signal not end a program waiting for an answer, the closed terminal does
        // (with the answer "no"), so that a wrong result shows instead of a hang.
        if (terminal >= 0) close(terminal);
        terminal = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (terminal >= 0) close(terminal);
  // A death by signal is reported as a shell does: SIGINT, number 2, gives 130.
  run.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // With a pipe, Out was already filled by the read loop.
  if (call.StdoutLines < 0) run.Out = Slurp(outFile);
  run.Err = Slurp(errFile);
  fs::remove(outFile);
  fs::remove(errFile);
  return run;
}

}  // namespace velbrook::test
