// The provider on this machine's own sysfs, with a loop device attached for the test.
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "disks/disk_list.h"
#include "disks/disk_provider.h"
#include "engine/base/text_encoding.h"
#include "scratch_sysfs.h"

namespace {

namespace fs = std::filesystem;

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs a command; its standard output, or the exit status on failure.
struct CommandResult {
  int Status = -1;
  std::string Output;
};

CommandResult Run(const std::string& command) {
  CommandResult result;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[256];
  while (::fgets(buffer, sizeof buffer, pipe) != nullptr) result.Output += buffer;
  const int status = ::pclose(pipe);
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  while (!result.Output.empty() && (result.Output.back() == '\n' || result.Output.back() == ' ')) {
    result.Output.pop_back();
  }
  return result;
}

// A 3 MiB image file attached to the first free loop device, detached whatever happens.
class AttachedLoopDevice {
 public:
  explicit AttachedLoopDevice(const fs::path& image) {
    {
      std::ofstream file(image, std::ios::binary);
    }
    fs::resize_file(image, 3 * 1024 * 1024);
    CommandResult attach = Run("losetup -f --show " + ShellQuote(image.string()));
    if (attach.Status == 0 && attach.Output.rfind("/dev/loop", 0) == 0) {
      node_ = attach.Output;
    } else {
      error_ = "losetup -f --show failed (" + std::to_string(attach.Status) + "): " + attach.Output;
    }
  }
  ~AttachedLoopDevice() {
    if (!node_.empty()) (void)Run("losetup -d " + ShellQuote(node_));
  }
  AttachedLoopDevice(const AttachedLoopDevice&) = delete;
  AttachedLoopDevice& operator=(const AttachedLoopDevice&) = delete;

  [[nodiscard]] const std::string& Node() const { return node_; }  // empty when attaching failed
  [[nodiscard]] const std::string& Error() const { return error_; }
  [[nodiscard]] std::string KernelName() const { return fs::path(node_).filename().string(); }

 private:
  std::string node_;
  std::string error_;
};

std::string ReadLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

TEST(LiveLoopDevice, IsListedWithItsSizeAndDiskSequenceNumber) {
  if (!fs::exists("/dev/loop-control")) GTEST_SKIP() << "/dev/loop-control is missing: no loop devices here";

  const fs::path folder = fs::temp_directory_path() / ("velbrook-live-loop-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  struct RemoveFolder {
    fs::path Path;
    ~RemoveFolder() {
      std::error_code ignored;
      fs::remove_all(Path, ignored);
    }
  } removeFolder{folder};
  const fs::path image = folder / "live disk.img";

  const AttachedLoopDevice loop(image);
  ASSERT_FALSE(loop.Node().empty()) << loop.Error();
  const std::string diskSequence = ReadLine(fs::path("/sys/block") / loop.KernelName() / "diskseq");
  ASSERT_FALSE(diskSequence.empty()) << "this kernel gives " << loop.KernelName() << " no diskseq";

  const velbrook::DiskListing listing = velbrook::ListDisks();
  ASSERT_FALSE(listing.Failed) << velbrook::Utf8FromWide(listing.Failed.Text);
  const auto found = std::find_if(listing.Disks.begin(), listing.Disks.end(), [&loop](const velbrook::DiskInfo& disk) {
    return disk.Node == velbrook::WideFromUtf8(loop.Node());
  });
  ASSERT_NE(found, listing.Disks.end()) << loop.Node() << " is not listed";
  EXPECT_EQ(found->Size, 3145728u);
  EXPECT_EQ(std::to_string(found->Number), diskSequence);
  EXPECT_EQ(found->Model, velbrook::WideFromUtf8("Loop device (" + image.string() + ")"));
  EXPECT_FALSE(found->Removable);

  // The path the window hands back names this very device: no other disk has its number.
  const std::wstring path = L"\\\\.\\PhysicalDrive" + std::wstring(diskSequence.begin(), diskSequence.end());
  int rowsWithThePath = 0;
  for (const velbrook::DiskRow& diskRow : velbrook::LoadDiskRows().Rows) {
    if (diskRow.DevicePath == path) {
      ++rowsWithThePath;
      EXPECT_EQ(diskRow.SizeText, L"3145728");
    }
  }
  EXPECT_EQ(rowsWithThePath, 1);
  int disksWithTheNumber = 0;
  for (const auto& entry : fs::directory_iterator("/sys/block")) {
    if (ReadLine(entry.path() / "diskseq") == diskSequence) {
      ++disksWithTheNumber;
      EXPECT_EQ(entry.path().filename().string(), loop.KernelName());
    }
  }
  EXPECT_EQ(disksWithTheNumber, 1);
}

}  // namespace
