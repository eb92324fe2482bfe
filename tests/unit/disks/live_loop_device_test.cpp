// The provider on this machine's own sysfs, with a loop device attached for the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "disks/disk_list.h"
#include "disks/disk_provider.h"
#include "engine/base/text_encoding.h"
#include "scratch_sysfs.h"
#include "support/loop_device.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A file that is missing or cannot be opened gives an empty string, not an error. The scan of
// /sys/block below relies on this for entries without a diskseq.
std::string ReadLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

TEST(LiveLoopDevice, IsListedWithItsSizeAndDiskSequenceNumber) {
  if (!fs::exists("/dev/loop-control")) GTEST_SKIP() << "/dev/loop-control is missing: no loop devices here";

  const velbrook::test::TempDir folder{"velbrook-live-loop"};
  const fs::path image = folder / "live disk.img";
  {
    // The inner scope closes the stream first; resize_file needs a file that already exists.
    std::ofstream file(image, std::ios::binary);
  }
  fs::resize_file(image, 3 * 1024 * 1024);

  // Declared after the folder, so it is destroyed before the folder that holds its image.
  const velbrook::test::LoopDevice attached(image);
  const std::string node = attached.path().string();
  const std::string kernelName = attached.path().filename().string();
  const std::string diskSequence = ReadLine(fs::path("/sys/block") / kernelName / "diskseq");
  // An empty number would also equal the empty line read from entries without a diskseq, so the
  // count at the end would mean nothing.
  ASSERT_FALSE(diskSequence.empty()) << "this kernel gives " << kernelName << " no diskseq";

  const velbrook::DiskListing listing = velbrook::ListDisks();
  ASSERT_FALSE(listing.Failed) << velbrook::Utf8FromWide(listing.Failed.Text);
  const auto found = std::find_if(listing.Disks.begin(), listing.Disks.end(), [&node](const velbrook::DiskInfo& disk) {
    return disk.Node == velbrook::WideFromUtf8(node);
  });
  ASSERT_NE(found, listing.Disks.end()) << node << " is not listed";
  // The 3 * 1024 * 1024 bytes set above, a whole number of 512-byte sectors (6144).
  EXPECT_EQ(found->Size, 3145728u);
  EXPECT_EQ(std::to_string(found->Number), diskSequence);
  EXPECT_EQ(found->Model, velbrook::WideFromUtf8("Loop device (" + image.string() + ")"));
  EXPECT_FALSE(found->Removable);

  // The path the window hands back names this very device: no other disk has its number.
  const std::wstring path = L"\\\\.\\PhysicalDrive" + std::wstring(diskSequence.begin(), diskSequence.end());
  // Counts instead of stopping at the first match, so a second row with the same path fails the
  // test too.
  int rowsWithThePath = 0;
  for (const velbrook::DiskRow& diskRow : velbrook::LoadDiskRows().Rows) {
    if (diskRow.DevicePath == path) {
      ++rowsWithThePath;
      EXPECT_EQ(diskRow.SizeText, L"3145728");
    }
  }
  EXPECT_EQ(rowsWithThePath, 1);
  int disksWithTheNumber = 0;
  // Asks the kernel's own folder, independently of the provider, whether the number is unique.
  for (const auto& entry : fs::directory_iterator("/sys/block")) {
    if (ReadLine(entry.path() / "diskseq") == diskSequence) {
      ++disksWithTheNumber;
      EXPECT_EQ(entry.path().filename().string(), kernelName);
    }
  }
  EXPECT_EQ(disksWithTheNumber, 1);
}

}  // namespace
