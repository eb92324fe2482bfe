// The provider on this machine's own sysfs, with a loop device attached for the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "disk_list.h"
#include "scratch_sysfs.h"
#include "wmi_query.h"
#include "support/loop_device.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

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
    std::ofstream file(image, std::ios::binary);
  }
  fs::resize_file(image, 3 * 1024 * 1024);

  const velbrook::test::LoopDevice attached(image);
  const std::string node = attached.path().string();
  const std::string kernelName = attached.path().filename().string();
  const std::string diskSequence = ReadLine(fs::path("/sys/block") / kernelName / "diskseq");
  ASSERT_FALSE(diskSequence.empty()) << "this kernel gives " << kernelName << " no diskseq";

  Wmi::PropertyTable table;
  Wmi::QueryObjects("Select * From Win32_DiskDrive", table);
  std::size_t row = table.size();
  for (std::size_t i = 0; i < table.size(); ++i) {
    std::string deviceId;
    if (Wmi::LookupProperty(table, i, "DeviceID", deviceId) && deviceId == node) row = i;
  }
  ASSERT_LT(row, table.size()) << node << " is not listed";

  std::string text;
  EXPECT_TRUE(Wmi::LookupProperty(table, row, "Size", text) && text == "3145728") << text;
  EXPECT_TRUE(Wmi::LookupProperty(table, row, "Index", text) && text == diskSequence) << text;
  EXPECT_TRUE(Wmi::LookupProperty(table, row, "InterfaceType", text) && text == "Loop") << text;
  EXPECT_TRUE(Wmi::LookupProperty(table, row, "MediaLoaded", text) && text == "true") << text;
  EXPECT_TRUE(Wmi::LookupProperty(table, row, "Model", text) && text == "Loop device (" + image.string() + ")") << text;

  // The path the window hands back names this very device: no other disk has its number.
  const std::wstring path = L"\\\\.\\PhysicalDrive" + std::wstring(diskSequence.begin(), diskSequence.end());
  int rowsWithThePath = 0;
  for (const velbrook::DiskRow& diskRow : velbrook::LoadDiskRows()) {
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
      EXPECT_EQ(entry.path().filename().string(), kernelName);
    }
  }
  EXPECT_EQ(disksWithTheNumber, 1);
}

}  // namespace
