#pragma once
// Small sysfs trees made on the spot, for situations a recorded tree cannot hold (files that
// fail to read, odd names, bytes that are no UTF-8) or should not (one-off variations).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/temp_dir.h"

namespace velbrook::test {

// The folder of a recorded tree under tests/data/sysfs.
[[nodiscard]] std::string RecordedSysfs(std::string_view caseName);

class ScratchSysfs {
 public:
  // The root lies below a folder named like a bus ("usb3"), so a provider that looked at the
  // root's own path instead of the devices below it would be caught.
  ScratchSysfs();
  ~ScratchSysfs();
  ScratchSysfs(const ScratchSysfs&) = delete;
  ScratchSysfs& operator=(const ScratchSysfs&) = delete;

  [[nodiscard]] const std::string& Root() const { return root_; }

  // A whole disk at devices/<chain>/<name>, reached through block/<name>, with a `device`
  // folder (for model, vendor, ...) and the attributes size, removable and, if given, diskseq.
  std::filesystem::path AddDisk(std::string_view chain, std::string_view name, std::uint64_t sectors,
                                std::optional<std::uint64_t> diskSequence);

  static void WriteFile(const std::filesystem::path& file, std::string_view content);

 private:
  TempDir base_;  // removed with the tree
  std::string root_;
};

}  // namespace velbrook::test
