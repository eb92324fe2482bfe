// pkttyagent, from polkit, run as a child registered for this process.
#include "terminal_password_agent.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace velbrook {
namespace {

constexpr const char* AgentProgram = "/usr/bin/pkttyagent";
// Registering takes a moment on the system bus; a slower agent is not waited for.
constexpr int RegisterTimeoutMs = 10000;

bool HasTerminal() {
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return false;
  ::close(tty);
  return true;
}

// Waits until the agent closes its end of `notifyFd`: it is registered then (or it ended).
void WaitUntilRegistered(int notifyFd) {
  pollfd ready{notifyFd, POLLIN, 0};
  for (;;) {
    const int n = ::poll(&ready, 1, RegisterTimeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    char byte = 0;
    const ssize_t got = ::read(notifyFd, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
  }
}

// Whether this process belongs to a login session, for which a desktop agent may be registered.
bool InLoginSession() {
  char* session = nullptr;
  const bool found = sd_pid_get_session(0, &session) >= 0;
  std::free(session);
  return found;
}

}  // namespace

void TerminalPasswordAgent::StartOnce() {
  if (Tried) return;
  Tried = true;
  if (::geteuid() == 0 || ::access(AgentProgram, X_OK) != 0 || !HasTerminal()) return;

  int notify[2] = {-1, -1};
  if (::pipe2(notify, O_CLOEXEC) != 0) return;
  // The agent gets the notification pipe as descriptor 3, and the signals this program
  // blocks or ignores in their default state: Ctrl+C on the terminal ends the question too.
  posix_spawn_file_actions_t files;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, notify[1], 3);
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string process = "--process=" + std::to_string(::getpid());
  std::string notifyFd = "--notify-fd=3";
  std::string program = AgentProgram;
  std::vector<char*> argv = {program.data(), process.data(), notifyFd.data()};
  // In a login session a desktop agent keeps precedence. Outside one no desktop agent can be
  // asked, and polkit would not ask a fallback agent either: this agent is the only one.
  std::string fallback = "--fallback";
  if (InLoginSession()) argv.push_back(fallback.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  const int spawned = posix_spawn(&child, AgentProgram, &files, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  ::close(notify[1]);
  if (spawned == 0) {
    Agent = child;
    WaitUntilRegistered(notify[0]);
  }
  ::close(notify[0]);
}

TerminalPasswordAgent::~TerminalPasswordAgent() {
  if (Agent <= 0) return;
  ::kill(Agent, SIGTERM);
  while (::waitpid(Agent, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace velbrook
