#pragma once
// Reading the small text files ("attributes") that Linux publishes under /sys.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velbrook {

// A fact about the disks that could not be read. Message names the file and the reason
// ("Cannot read <file>: <reason>"); Code is the errno.
struct SysfsFailure {
  std::string Message;
  int Code = 0;
};

// The content of an attribute file; no value when the file does not exist. A file that
// exists but cannot be read throws SysfsFailure "Cannot read <file>: <reason>" with the
// errno as Code, because a fact that decides which disk is which must not be guessed.
[[nodiscard]] std::optional<std::string> ReadSysfsAttribute(const std::filesystem::path& file);

// For descriptive texts (model, vendor, serial): a file that cannot be read counts as
// absent, since a missing description must not hide the disk.
[[nodiscard]] std::optional<std::string> ReadDescriptiveAttribute(const std::filesystem::path& file);

// The decimal number an attribute holds, white space around it ignored; no value when the
// file does not exist. Other content throws SysfsFailure "Unexpected content in <file>: ..."
// with Code EINVAL.
[[nodiscard]] std::optional<std::uint64_t> ReadSysfsNumber(const std::filesystem::path& file);

// The folder sysfs keeps for the block device numbered `device` (a stat's st_rdev):
// <sysfsRoot>/dev/block/<major>:<minor>, a link to the device's own folder.
[[nodiscard]] std::filesystem::path BlockDeviceFolder(const std::string& sysfsRoot, std::uint64_t device);

// The device node of the block device the kernel calls `name`: sysfs writes '/' in device
// names as '!' (cciss!c0d0 is /dev/cciss/c0d0).
[[nodiscard]] std::string DeviceNodeOfKernelName(std::string name);
// The other way: "/dev/cciss/c0d0" gives "cciss!c0d0", the folder's name under <sysfsRoot>/block.
[[nodiscard]] std::string KernelNameOfDeviceNode(std::string node);

// `text` without ASCII white space and NULs at both ends: attributes end in a newline, and
// fixed-width device fields are padded.
[[nodiscard]] std::string TrimSysfsText(std::string_view text);

}  // namespace velbrook
