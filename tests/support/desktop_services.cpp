/*
 * Brings up the system bus, udev, polkit and udisks for tests that need them, and takes down again
 * what it started. The constructor probes each service and starts those that do not answer; the
 * first problem is put into missing_ and ends the setup. Started processes are kept in started_,
 * in order, for stopStarted. allowOpeningDevices and settleDevices need the services to be
 * running.
 */
#include "support/desktop_services.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

extern char** environ;

namespace velbrook::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* BusSocket = "/run/dbus/system_bus_socket";

// Runs a command line quietly; true when it exited with status 0.
bool succeeds(const std::string& commandLine) {
    return std::system((commandLine + " >/dev/null 2>&1").c_str()) == 0;
}

// The ping has a limit of its own, so a udevd that does not answer cannot block the caller for
// long.
bool udevRuns() { return succeeds("udevadm control --ping --timeout=2"); }

// Also fails when there is no bus to ask, so asking for the bus's own name tells whether the bus
// runs.
bool nameOwned(const char* name) {
    return succeeds(std::string("busctl --system status ") + name);
}

// Waits up to 20 s for `ready`.
template <typename Ready>
bool waitFor(Ready ready) {
    // 200 pauses of 100 ms make 20 s; the time the probes take comes on top. One last probe
    // follows the final pause.
    for (int i = 0; i < 200; ++i) {
        if (ready()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return ready();
}

}  // namespace

// The order matters: polkitd and udisksd are looked up by their names on the bus, so the bus must
// answer first. A service that already runs is used as it is and never stopped here.
DesktopServices::DesktopServices() {
    const char* programs[] = {"/usr/bin/dbus-daemon", "/lib/systemd/systemd-udevd", "/usr/lib/polkit-1/polkitd",
                              "/usr/libexec/udisks2/udisksd", "/usr/bin/busctl", "/usr/bin/udevadm"};
    for (const char* program : programs) {
        if (::access(program, X_OK) != 0) {
            missing_ = std::string(program) + " is not installed";
            return;
        }
    }
    if (::geteuid() != 0) {
        missing_ = "starting the system's services needs root";
        return;
    }
    if (!nameOwned("org.freedesktop.DBus")) {
        fs::create_directories("/run/dbus");
        // No bus answered, so a socket file still at this path is a leftover; it is removed to let
        // the new daemon bind there.
        fs::remove(BusSocket);
        // With --nofork the daemon stays the process that was spawned, so the recorded pid is the
        // one to signal and wait for later.
        startedBus_ = start({"/usr/bin/dbus-daemon", "--system", "--nofork", "--nopidfile"});
        if (!startedBus_ || !waitFor([] { return nameOwned("org.freedesktop.DBus"); })) {
            missing_ = "the system bus did not start";
            return;
        }
    }
    if (!udevRuns()) {
        if (!start({"/lib/systemd/systemd-udevd"}) || !waitFor(udevRuns)) {
            missing_ = "systemd-udevd did not start";
            return;
        }
    }
    if (!nameOwned("org.freedesktop.PolicyKit1")) {
        startedPolkit_ = start({"/usr/lib/polkit-1/polkitd", "--no-debug"});
        if (!startedPolkit_ || !waitFor([] { return nameOwned("org.freedesktop.PolicyKit1"); })) {
            missing_ = "polkitd did not start";
            return;
        }
    }
    if (!nameOwned("org.freedesktop.UDisks2")) {
        if (!start({"/usr/libexec/udisks2/udisksd", "--no-debug"}) ||
            !waitFor([] { return nameOwned("org.freedesktop.UDisks2"); })) {
            missing_ = "udisksd did not start";
        }
    }
}

DesktopServices::~DesktopServices() {
    if (!ruleFile_.empty()) {
        std::error_code ignored;
        fs::remove(ruleFile_, ignored);
    }
    stopStarted();
}

// True means only that the process was spawned, not that the service is ready, hence the waitFor
// after each call. The path must be complete, as posix_spawn does not search PATH.
bool DesktopServices::start(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    // argv needs writable strings, so it points into this copy, which must not change until the
    // spawn is done.
    std::vector<std::string> words = command;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With all three streams on /dev/null, the daemons neither read the test's input nor mix their
    // messages into its output.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int result = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) return false;
    started_.push_back(pid);
    return true;
}

void DesktopServices::stopStarted() noexcept {
    // Last started, first stopped, so the bus goes after the services that use it. Each process
    // gets about 5 s (100 times 50 ms) to end before SIGKILL; the waitpid calls also keep it from
    // staying behind as a zombie.
    for (auto it = started_.rbegin(); it != started_.rend(); ++it) {
        ::kill(*it, SIGTERM);
        int status = 0;
        bool ended = false;
        for (int i = 0; i < 100 && !ended; ++i) {
            ended = ::waitpid(*it, &status, WNOHANG) == *it;
            if (!ended) std::this_thread::sleep_for(50ms);
        }
        if (!ended) {
            ::kill(*it, SIGKILL);
            ::waitpid(*it, &status, 0);
        }
    }
    // Forgets the pids, which the system may give to other processes once they are reaped.
    started_.clear();
    if (startedBus_) {
        std::error_code ignored;
        fs::remove(BusSocket, ignored);
    }
}

void DesktopServices::allowOpeningDevices(const std::string& userName, OpenAnswer answer) {
    // Set before anything is written, so the destructor removes the file even if a later step
    // fails. The pid keeps test programs that run side by side from sharing a file.
    ruleFile_ = "/etc/polkit-1/rules.d/49-velbrook-test-" + std::to_string(::getpid()) + ".rules";
    fs::create_directories(ruleFile_.parent_path());
    // Rules pile up in rules_ and the whole file is written anew, so users named in earlier calls
    // keep theirs. indexOf(...) == 0 is a prefix match, which also covers longer action ids that
    // begin this way.
    rules_ += "polkit.addRule(function(action, subject) {\n"
              "  if (action.id.indexOf(\"org.freedesktop.udisks2.open-device\") == 0 &&\n"
              "      subject.user == \"" + userName + "\") return polkit.Result." +
              (answer == OpenAnswer::Allowed ? "YES" : "AUTH_ADMIN") + ";\n"
              "});\n";
    // The unnamed stream closes at the end of this statement, so the rules are on disk before the
    // wait begins.
    std::ofstream(ruleFile_) << rules_;
    // polkitd reads the rules again when it sees the folder change, a moment later.
    std::this_thread::sleep_for(1500ms);
}

void DesktopServices::settleDevices() const {
    // Replays "add" events for block devices that were there before udevd started; settle then
    // waits up to 20 s for the events to be handled.
    succeeds("udevadm trigger --subsystem-match=block --action=add");
    succeeds("udevadm settle --timeout=20");
}

}  // namespace velbrook::test
