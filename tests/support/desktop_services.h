#pragma once
// The services a desktop machine runs for disk tools that run as the user: a system bus,
// systemd-udevd (the /dev/disk links and the device database the disk service reads),
// polkitd and udisksd, all from Debian's packages. What is already running is used as it
// is; what the fixture starts, it stops, and only that: a udevd left running probes the
// devices of later tests and makes their exclusive opens fail.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace velbrook::test {

class DesktopServices {
public:
    DesktopServices();
    ~DesktopServices();
    DesktopServices(const DesktopServices&) = delete;
    DesktopServices& operator=(const DesktopServices&) = delete;

    // Empty when all four run; otherwise why not, fit for a skipped test's message.
    const std::string& missing() const noexcept { return missing_; }

    // How polkit answers a user who asks to open a device.
    enum class OpenAnswer { Allowed, AfterAdminPassword };

    // Makes polkit answer the user `userName` who opens devices through the disk service (a
    // polkit rule, removed again by the destructor). Call before the disks are used.
    void allowOpeningDevices(const std::string& userName, OpenAnswer answer = OpenAnswer::Allowed);

    // Lets udevd take in loop devices attached since, and waits until it has handled them.
    void settleDevices() const;

private:
    bool start(const std::vector<std::string>& command);
    void stopStarted() noexcept;

    std::string missing_;
    std::vector<pid_t> started_;  // in the order started; stopped in reverse
    bool startedBus_ = false;
    bool startedPolkit_ = false;
    std::filesystem::path ruleFile_;
    std::string rules_;
};

}  // namespace velbrook::test
