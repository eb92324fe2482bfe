/*
 * Reads sysfs attributes and converts between device numbers, kernel names and device nodes. One
 * reader tells a missing file from an unreadable one, and the public readers differ in what they
 * make of that: ReadSysfsAttribute throws for an unreadable file, while ReadDescriptiveAttribute
 * drops the error. ReadSysfsNumber builds on the strict reader and parses the trimmed text.
 */
#include "engine/system/sysfs_attribute.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace velbrook {
namespace {

// Neither text nor error means the file does not exist; an empty file has an empty text instead.
struct AttributeContent {
  std::optional<std::string> Text;
  int Error = 0;  // errno when the file exists but could not be read
};

AttributeContent ReadFile(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // ENOTDIR means that a part of the path is no folder, so the file cannot exist either.
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return {{}, errno};
  }
  std::string content;
  char buffer[4096];
  int error = 0;
  // One read may return less than the whole content, so reading goes on until it returns 0.
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Kept now, because close may change errno.
      error = errno;
      break;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Text read before the error is dropped: half an attribute could pass for a whole one.
  if (error != 0) return {{}, error};
  return {std::move(content), 0};
}

bool IsSysfsPadding(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '\0';
}

}  // namespace

std::optional<std::string> ReadSysfsAttribute(const std::filesystem::path& file) {
  AttributeContent content = ReadFile(file);
  if (content.Error != 0) {
    throw SysfsFailure{"Cannot read " + file.string() + ": " + std::generic_category().message(content.Error),
                       content.Error};
  }
  return std::move(content.Text);
}

std::optional<std::string> ReadDescriptiveAttribute(const std::filesystem::path& file) {
  return ReadFile(file).Text;
}

std::optional<std::uint64_t> ReadSysfsNumber(const std::filesystem::path& file) {
  const std::optional<std::string> content = ReadSysfsAttribute(file);
  if (!content) return std::nullopt;
  const std::string digits = TrimSysfsText(*content);
  std::uint64_t value = 0;
  // An empty or all-blank file exists but holds no number, so it throws rather than counting as
  // absent.
  bool valid = !digits.empty();
  for (char c : digits) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so value never wraps: after 1844674407370955161 a 5 still fits
    // (UINT64_MAX), a 6 does not.
    if (c < '0' || c > '9' || value > (UINT64_MAX - digit) / 10) {
      valid = false;
      break;
    }
    value = value * 10 + digit;
  }
  if (!valid) {
    throw SysfsFailure{"Unexpected content in " + file.string() + ": \"" + digits + "\" is no decimal number", EINVAL};
  }
  return value;
}

std::string TrimSysfsText(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsSysfsPadding(text[begin])) ++begin;
  while (end > begin && IsSysfsPadding(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

std::filesystem::path BlockDeviceFolder(const std::string& sysfsRoot, std::uint64_t device) {
  const auto number = static_cast<dev_t>(device);
  return std::filesystem::path(sysfsRoot) / "dev" / "block" /
         (std::to_string(major(number)) + ":" + std::to_string(minor(number)));
}

std::string DeviceNodeOfKernelName(std::string name) {
  std::replace(name.begin(), name.end(), '!', '/');
  return "/dev/" + name;
}

std::string KernelNameOfDeviceNode(std::string node) {
  // Only a leading "/dev/" is removed; a name without it just gets its slashes replaced.
  if (node.rfind("/dev/", 0) == 0) node.erase(0, 5);
  std::replace(node.begin(), node.end(), '/', '!');
  return node;
}

}  // namespace velbrook
