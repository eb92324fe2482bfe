#include "cli_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace velbrook::test {
namespace fs = std::filesystem;

std::vector<std::string> CliRun::OutLines() const {
  std::vector<std::string> lines;
  std::istringstream in(Out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool CliRun::OutHasLine(const std::string& line) const {
  const auto lines = OutLines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

namespace {
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
}  // namespace

CliRun RunCli(const CliCall& call) {
  const fs::path outFile = fs::temp_directory_path() / ("velbrook-cli-out-" + std::to_string(getpid()) + "-" +
                                                        std::to_string(std::rand()));
  const fs::path errFile = outFile.string() + ".err";

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!call.WorkDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, call.WorkDir.c_str());

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (!entry.starts_with("XDG_CONFIG_HOME=") && !entry.starts_with("HOME=")) env.push_back(entry);
  }
  env.push_back("XDG_CONFIG_HOME=" + call.ConfigHome.string());
  env.push_back("HOME=" + call.ConfigHome.string());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<std::string> args;
  if (call.Unprivileged) args = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  args.push_back(VELBROOK_CLI_PROGRAM);
  args.insert(args.end(), call.Args.begin(), call.Args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  CliRun run;
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) return run;
  posix_spawn_file_actions_destroy(&actions);

  if (call.Signal != 0) {
    std::error_code ec;
    const auto running = [pid] {
      siginfo_t info{};
      return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    };
    while (running()) {
      if (fs::exists(call.SignalAfter, ec) && fs::file_size(call.SignalAfter, ec) > call.SignalAfterBytes) {
        kill(pid, call.Signal);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  run.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.Out = Slurp(outFile);
  run.Err = Slurp(errFile);
  fs::remove(outFile);
  fs::remove(errFile);
  return run;
}

}  // namespace velbrook::test
