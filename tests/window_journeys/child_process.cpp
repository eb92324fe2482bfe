/*
 * Starts a program with its output on a pipe, gathers that output and ends the program within time
 * limits. The constructor spawns it in its own process group; from then on WaitFor does the
 * central work, draining the pipe while it polls for the exit, and Running, Stop and RunProgram
 * build on it. The exit status is kept once known, because a child can be reaped only once.
 */
#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace velbrook::test {

Environment EnvironmentWith(const Environment& changes) {
  Environment result;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const std::size_t equals = text.find('=');
    // Splits at the first equals sign: "A=b=c" gives the name "A" and the value "b=c".
    if (equals != std::string::npos) result[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : changes) result[name] = value;
  return result;
}

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const Environment& environment, int keepFd) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  // dup2 onto itself clears close-on-exec, so the program gets the descriptor it is told of.
  if (keepFd != -1) posix_spawn_file_actions_adddup2(&actions, keepFd, keepFd);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> envText;
  for (const auto& [name, value] : environment) envText.push_back(name + "=" + value);
  // Pointers are taken only once envText is complete, since its growth could move the strings.
  std::vector<char*> envp;
  for (std::string& entry : envText) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // A group of its own: stopping it also stops what it started.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  const int failed = posix_spawnp(&ThePid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // While this process held a write end, the pipe would never report end of file.
  close(pipeFds[1]);
  if (failed != 0) {
    // The destructor does not run when a constructor throws, so the read end is closed here.
    close(pipeFds[0]);
    throw std::runtime_error("cannot start " + arguments[0] + ": " + std::strerror(failed));
  }
  OutputFd = pipeFds[0];
  // Without O_NONBLOCK, the read loop in ReadAvailable would block on an empty pipe.
  fcntl(OutputFd, F_SETFL, fcntl(OutputFd, F_GETFL) | O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
  Stop();
  if (OutputFd != -1) close(OutputFd);
}

void ChildProcess::ReadAvailable() {
  if (OutputFd == -1) return;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(OutputFd, buffer, sizeof buffer);
    if (got > 0) {
      Collected.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    // Zero means every write end is closed; a negative result, such as from an empty pipe, leaves
    // the descriptor open for later calls.
    if (got == 0) {
      close(OutputFd);
      OutputFd = -1;
    }
    return;
  }
}

const std::string& ChildProcess::Output() {
  ReadAvailable();
  return Collected;
}

std::optional<int> ChildProcess::WaitFor(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!Status) {
    ReadAvailable();  // a full pipe must not hold the program up
    int status = 0;
    const pid_t ended = waitpid(ThePid, &status, WNOHANG);
    if (ended == ThePid) {
      Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    if (ended < 0 && errno != EINTR) {
      Status = -1;
      break;
    }
    // Tested after waitpid, so a limit of 0 still checks once, which Running relies on.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    pollfd watch{OutputFd, POLLIN, 0};
    if (OutputFd != -1) {
      (void)poll(&watch, 1, 10);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Picks up what was written between the last read and the exit.
  ReadAvailable();
  return Status;
}

bool ChildProcess::Running() { return !WaitFor(std::chrono::milliseconds(0)); }

void ChildProcess::Stop() {
  // Once reaped, the process number may be reused, so it must not be signalled again.
  if (ThePid <= 0 || Status) return;
  kill(-ThePid, SIGTERM);
  if (WaitFor(std::chrono::seconds(1))) return;
  kill(-ThePid, SIGKILL);
  (void)WaitFor(std::chrono::seconds(5));
}

RunResult RunProgram(const std::vector<std::string>& arguments, const Environment& environment,
                     std::chrono::milliseconds limit) {
  ChildProcess program(arguments, environment);
  RunResult result;
  if (const std::optional<int> status = program.WaitFor(limit)) {
    result.Finished = true;
    result.ExitCode = *status;
  } else {
    program.Stop();
  }
  // Read after Stop, so a program cut off at the limit still yields its last output.
  result.Output = program.Output();
  return result;
}

}  // namespace velbrook::test
