/*
 * Finds what a job left on the machine, reading processes from /proc, loop devices from /sys/block
 * and mounts from mountinfo, and removes it on request. Leftovers only reports; ClearLeftovers
 * takes the lists afresh. AdoptOrphans has to be called before the jobs run, or orphaned
 * grandchildren go unseen.
 */
#include "leftovers.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "tools.h"

namespace velbrook::outcomes {
namespace fs = std::filesystem;
namespace {

struct Child {
  pid_t Pid;
  std::string Name;
};

std::vector<Child> RunningChildren() {
  // Reaps children that have already ended. Their exit statuses are lost, so nothing else may
  // still be waiting for a child.
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  std::vector<Child> children;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // pid (comm) state ppid ...: comm may hold spaces, so read from the last ')'.
    const auto close = line.rfind(')');
    // A process that ended during the scan leaves an empty line and is skipped here.
    if (close == std::string::npos) continue;
    // Skips the parenthesis and the space: "42 (my tool) S 7" leaves "S 7".
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == getpid() && state != 'Z')
      children.push_back({static_cast<pid_t>(std::stol(name)), line.substr(line.find('(') + 1, close - line.find('(') - 1)});
  }
  return children;
}

std::vector<std::pair<std::string, std::string>> LoopsUnder(const fs::path& root) {
  std::vector<std::pair<std::string, std::string>> loops;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/sys/block", ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("loop")) continue;
    std::ifstream backing(entry.path() / "loop" / "backing_file");
    std::string file;
    // A loop device with nothing attached has no backing_file, so the read fails and it is passed
    // over.
    if (std::getline(backing, file) && file.starts_with(root.string())) loops.emplace_back("/dev/" + name, file);
  }
  return loops;
}

std::vector<std::string> MountsUnder(const fs::path& root) {
  std::vector<std::string> mounts;
  std::ifstream info("/proc/self/mountinfo");
  for (std::string line; std::getline(info, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, base, point;
    // The mount point is the fifth field of a mountinfo line.
    fields >> id >> parent >> device >> base >> point;
    if (point.starts_with(root.string())) mounts.push_back(point);
  }
  return mounts;
}

}  // namespace

// Orphaned descendants then get this process as their parent instead of init, which is how
// RunningChildren recognises them.
void AdoptOrphans() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

std::vector<std::string> Leftovers(const fs::path& root) {
  std::vector<std::string> found;
  for (const Child& child : RunningChildren())
    found.push_back("process " + std::to_string(child.Pid) + " (" + child.Name + ") still running");
  for (const auto& [device, file] : LoopsUnder(root)) found.push_back("loop device " + device + " still attached to " + file);
  for (const auto& point : MountsUnder(root)) found.push_back("still mounted: " + point);
  return found;
}

// Processes go first and loop devices last, because open files keep mounts busy and mounts keep
// their devices in use.
void ClearLeftovers(const fs::path& root) {
  for (const Child& child : RunningChildren()) {
    kill(child.Pid, SIGKILL);
    waitpid(child.Pid, nullptr, 0);
  }
  // Works from the end of the list, so a mount made inside another is normally detached before the
  // outer one.
  for (auto mounts = MountsUnder(root); !mounts.empty(); mounts.pop_back())
    (void)RunQuietly("umount -l " + ShellQuoted(mounts.back()));
  for (const auto& [device, file] : LoopsUnder(root)) {
    const int fd = open(device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      ioctl(fd, LOOP_CLR_FD, 0);
      close(fd);
    }
  }
}

}  // namespace velbrook::outcomes
