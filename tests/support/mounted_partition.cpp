#include "support/mounted_partition.h"

#include <stdio.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace velbrook::test {
namespace {

using namespace std::chrono_literals;

std::string quoted(const std::string& text) {
    std::string result = "'";
    for (char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

// Runs a shell command line; throws with its output when it fails.
void run(const std::string& command) {
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) throw std::system_error(errno, std::generic_category(), "popen " + command);
    std::string output;
    char buffer[256];
    while (::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    const int status = ::pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(command + " failed (status " + std::to_string(status) + "): " + output);
}

}  // namespace

MountedPartition::MountedPartition(const LoopDevice& disk, std::filesystem::path mountPoint)
    : disk_(disk.path()), node_(disk.path().string() + "p1"), mountPoint_(std::move(mountPoint)) {
    // One partition from 1 MiB to the end. sfdisk's complaint that the kernel would not
    // reread the table is expected: partx tells the kernel instead.
    run("printf 'start=2048, type=83\\n' | sfdisk --quiet " + quoted(disk_.string()));
    try {
        run("partx -a " + quoted(disk_.string()));
        // devtmpfs makes the node; give it a moment where it lags.
        for (int attempt = 0; attempt < 200 && !std::filesystem::exists(node_); ++attempt)
            std::this_thread::sleep_for(10ms);
        run("mkfs.ext4 -q " + quoted(node_.string()));
        run("mount " + quoted(node_.string()) + " " + quoted(mountPoint_.string()));
        mounted_ = true;
    } catch (...) {
        release();
        throw;
    }
}

MountedPartition::~MountedPartition() { release(); }

void MountedPartition::remount(bool readOnly) {
    run(std::string("mount -o remount,") + (readOnly ? "ro " : "rw ") + quoted(mountPoint_.string()));
}

void MountedPartition::unmount() {
    if (!mounted_) return;
    run("umount " + quoted(mountPoint_.string()));
    mounted_ = false;
}

void MountedPartition::release() noexcept {
    try {
        unmount();
    } catch (...) {
        // Lazily, so that the partition can still be taken away below.
        try {
            run("umount -l " + quoted(mountPoint_.string()));
        } catch (...) {
        }
    }
    try {
        run("partx -d " + quoted(disk_.string()));
    } catch (...) {
        // The loop device's detach drops its partitions as well.
    }
}

}  // namespace velbrook::test
