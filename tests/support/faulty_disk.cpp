/*
 * Builds a block device with injected faults by stacking three things: a FUSE server over the
 * backing image, its mount in a temporary directory, and a loop device on the file it serves. The
 * constructor brings these up in that order, since each needs the one below it, and polls until
 * the mount answers before attaching the loop device. tearDown takes them apart from the top and
 * serves both the destructor and a constructor that fails halfway. The server's process id and the
 * optional loop device record how far construction got.
 */
#include "support/faulty_disk.h"

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#ifndef VELBROOK_FAULTY_FS_PROGRAM
#error "VELBROOK_FAULTY_FS_PROGRAM must name the velbrook_faulty_fs executable"
#endif

extern char** environ;

namespace velbrook::test {
namespace {

using namespace std::chrono_literals;

// The pointers lead into the strings of `args`, so `args` must outlive the result and must not be
// changed while it is in use. The closing null is how exec finds the end of the list.
std::vector<char*> argvOf(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return argv;
}

// Runs a program found on PATH and returns its exit status (-1 if it could
// not be run or did not exit normally).
int runProgram(std::vector<std::string> args) {
    std::vector<char*> argv = argvOf(args);
    pid_t pid;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    // A signal can interrupt the wait while the child still runs, so EINTR means waiting again;
    // giving up there would leave a zombie.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string describeStatus(int status) {
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "was killed by signal " + std::to_string(WTERMSIG(status));
    return "stopped";
}

// Waits up to `timeout` for the child to end; true once it is reaped.
bool reapWithin(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        // ECHILD means there is no such child left to wait for, which counts as reaped. The
        // deadline is checked after this, so even a zero timeout looks once.
        if (r == pid || (r < 0 && errno == ECHILD)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
}

// Undoes the octal escapes (\040 for a space, ...) of /proc/self/mountinfo.
std::string unescapeMountPath(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                // For example, "a\040b" gives the digits "040", octal for 32, a space. Skipping
                // three here plus the loop's own step lands on "b".
                out.push_back(static_cast<char>(std::stoi(digits, nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

}  // namespace

bool isMountPoint(const std::filesystem::path& path) {
    std::ifstream mountinfo("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mountinfo, line)) {
        // Fields: id parent major:minor root mount-point ...
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        // Splitting at whitespace works because spaces inside a path are escaped in this file. The
        // comparison is by text, so a relative path or one through a symbolic link does not match.
        if (fields >> id >> parent >> device >> root >> mountPoint &&
            unescapeMountPath(mountPoint) == path.string())
            return true;
    }
    return false;
}

std::filesystem::path FaultyDisk::serverProgram() { return VELBROOK_FAULTY_FS_PROGRAM; }

namespace {

FaultyDiskOptions badRanges(std::vector<ByteRange> badReads, std::vector<ByteRange> badWrites, int error) {
    FaultyDiskOptions options;
    options.badReads = std::move(badReads);
    options.badWrites = std::move(badWrites);
    options.error = error;
    return options;
}

}  // namespace

FaultyDisk::FaultyDisk(const std::filesystem::path& backingImage, std::vector<ByteRange> badReads,
                       std::vector<ByteRange> badWrites, int error)
    : FaultyDisk(backingImage, badRanges(std::move(badReads), std::move(badWrites), error)) {}

FaultyDisk::FaultyDisk(const std::filesystem::path& backingImage, FaultyDiskOptions options)
    : dir_("velbrook-faulty-disk"), mountPoint_(dir_ / "mnt") {
    std::filesystem::create_directory(mountPoint_);
    // The destructor does not run for an object whose constructor throws, so a server or mount
    // already started has to be cleaned up here.
    try {
        startServer(std::filesystem::absolute(backingImage), options);
        waitUntilMounted();
        loop_.emplace(servedFile(), LoopOptions{.directIo = true, .sectorSize = 512, .readOnly = false});
    } catch (...) {
        tearDown();
        throw;
    }
}

FaultyDisk::~FaultyDisk() { tearDown(); }

void FaultyDisk::startServer(const std::filesystem::path& backingImage, const FaultyDiskOptions& options) {
    std::vector<std::string> args{serverProgram().string(), "--backing=" + backingImage.string(),
                                  "--error=" + std::to_string(options.error)};
    // A range at offset 4096 with length 512 becomes --bad-read=4096+512; the option is repeated
    // for each range.
    for (const ByteRange& r : options.badReads)
        args.push_back("--bad-read=" + std::to_string(r.offset) + "+" + std::to_string(r.length));
    for (const ByteRange& r : options.badWrites)
        args.push_back("--bad-write=" + std::to_string(r.offset) + "+" + std::to_string(r.length));
    if (options.storedSize) args.push_back("--stored-size=" + std::to_string(*options.storedSize));
    for (const std::uint64_t offset : options.flippedReads)
        args.push_back("--flip-read=" + std::to_string(offset));
    if (const char* trace = std::getenv("VELBROOK_FAULTY_FS_TRACE"); trace != nullptr && *trace != '\0' &&
                                                                     std::string(trace) != "0")
        args.push_back("--trace");
    // Foreground, single-threaded, and named so that `mount` shows whose it is.
    for (const char* arg : {"-f", "-s", "-o", "fsname=velbrook-faulty-disk"}) args.emplace_back(arg);
    args.push_back(mountPoint_.string());
    // Built once `args` is complete, as a later push_back could move the strings and leave these
    // pointers dangling. Doing it before the fork also spares the child any allocation.
    std::vector<char*> argv = argvOf(args);

    // Taken before the fork so the child can tell whether its parent died before prctl took
    // effect. In that case no signal would come, and the child exits by itself.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (pid == 0) {
        // If the test process dies, the server is told to stop, which unmounts.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    server_ = pid;
}

void FaultyDisk::waitUntilMounted() {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        int status;
        if (::waitpid(server_, &status, WNOHANG) == server_) {
            // waitpid has just reaped the server, so its id may be reused; clearing it keeps
            // tearDown from waiting for or signalling it.
            server_ = -1;
            throw std::runtime_error(serverProgram().string() + " " + describeStatus(status) +
                                     " before mounting on " + mountPoint_.string());
        }
        struct stat st;
        // The mount can be listed before the server answers requests. stat goes through the
        // server, so its success shows that the file can be opened for the loop device.
        if (isMountPoint(mountPoint_) && ::stat(servedFile().c_str(), &st) == 0) return;
        if (std::chrono::steady_clock::now() >= deadline)
            throw std::runtime_error("timed out waiting for the mount on " + mountPoint_.string());
        std::this_thread::sleep_for(5ms);
    }
}

void FaultyDisk::tearDown() noexcept {
    // The loop device holds the served file open, which would keep the file system busy, so it has
    // to go before the unmount.
    if (loop_) {
        loop_->detach();
        loop_.reset();
    }
    if (server_ > 0) {
        // fusermount3 fails while the file is still in use; give it a moment,
        // then detach the mount lazily so that nothing is left behind.
        for (int attempt = 0; attempt < 20 && isMountPoint(mountPoint_); ++attempt) {
            // Twenty attempts with 100 ms pauses allow about two seconds for the file to be
            // released.
            if (runProgram({"fusermount3", "-u", "-q", mountPoint_.string()}) == 0) break;
            std::this_thread::sleep_for(100ms);
        }
        if (isMountPoint(mountPoint_)) runProgram({"fusermount3", "-u", "-z", "-q", mountPoint_.string()});
        // Unmounting ends the server's session loop and so the server.
        if (!reapWithin(server_, 5s)) {
            ::kill(server_, SIGTERM);
            // Escalates from waiting 5 s for a normal end, to SIGTERM with 2 s, to SIGKILL, so a
            // hung server cannot block the tests for good.
            if (!reapWithin(server_, 2s)) {
                ::kill(server_, SIGKILL);
                reapWithin(server_, 5s);
            }
        }
        server_ = -1;
    }
}

}  // namespace velbrook::test
