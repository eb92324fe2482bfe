// The setters and the Compression commands: how typed paths become endpoints, and how the
// target's extension follows the settings.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>

#include "engine/job/job_controller.h"
#include "recording_window.h"
#include "support/file_helpers.h"
#include "support/loop_device.h"
#include "support/machine_support.h"
#include "support/temp_dir.h"

namespace velbrook {
namespace {

class SettersTest : public ::testing::Test {
 protected:
  void SetUp() override { Controller.LoadSettings(); }  // first run: off, Gzip, level 1

  test::RecordingWindow Window;
  test::MapSettings Settings;
  JobController Controller{Window, Settings};
  CloneJob& Job = Controller.Job();
};

TEST_F(SettersTest, SourceKindAndCompressionComeFromThePath) {
  const struct {
    const wchar_t* Path;
    EndpointKind Kind;
    CompressionKind Compression;
  } cases[] = {
      {L"C:\\img\\a.dsk.gz", EndpointKind::Stream, CompressionKind::Gzip},
      {L"/img/A.DSK.BZ2", EndpointKind::Stream, CompressionKind::Bzip2},
      {L"a.dsk.zz", EndpointKind::Stream, CompressionKind::Zlib},
      {L"C:\\img\\a.bin", EndpointKind::Stream, CompressionKind::None},
      {L"/dev/sdb", EndpointKind::Disk, CompressionKind::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    Controller.SetSourcePath(L"plain.dsk", L"");  // known compression fields before each case
    Controller.SetSourcePath(c.Path, L"Label");
    EXPECT_EQ(Job.SourceKind, c.Kind);
    EXPECT_EQ(Job.SourceCompression, c.Compression);
    EXPECT_EQ(Job.SourceCompressed, c.Compression != CompressionKind::None);
    EXPECT_EQ(Job.SourcePath, c.Path);
    EXPECT_EQ(Window.SourceBox, c.Path);
    EXPECT_EQ(Job.SourceLabel, L"Label");
  }
}

TEST_F(SettersTest, DiskSourceKeepsTheCompressionFieldsItFound) {
  Controller.SetSourcePath(L"x.dsk.bz2", L"");
  Controller.SetSourcePath(L"\\\\.\\PhysicalDrive3", L"Disk");
  EXPECT_EQ(Job.SourceKind, EndpointKind::Disk);
  EXPECT_TRUE(Job.SourceCompressed);
  EXPECT_EQ(Job.SourceCompression, CompressionKind::Bzip2);
}

TEST_F(SettersTest, TargetNameFollowsTheSettings) {
  const struct {
    bool Compress;
    CompressionKind Kind;
    const wchar_t* Typed;
    const wchar_t* Fitted;
    bool CompressAfter;
  } cases[] = {
      {false, CompressionKind::Gzip, L"D:\\out\\disk1.dsk.gz", L"D:\\out\\disk1.dsk", false},
      {true, CompressionKind::Bzip2, L"x.dsk.gz", L"x.dsk.bz2", true},
      {true, CompressionKind::Zlib, L"x.img", L"x.img.dsk.zz", true},
      {false, CompressionKind::Zlib, L"Backup.DSK", L"Backup.dsk", false},
      {true, CompressionKind::Gzip, L"", L"", false},         // emptying the target switches compression off
      {true, CompressionKind::Gzip, L".dsk.gz", L"", false},  // an extension alone is no name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Typed);
    Job.CompressImage = c.Compress;
    Job.CompressionType = c.Kind;
    Controller.SetTargetPath(c.Typed);
    EXPECT_EQ(Job.TargetPath, c.Fitted);
    EXPECT_EQ(Window.TargetBox, c.Fitted);
    EXPECT_EQ(Job.TargetKind, EndpointKind::Stream);
    EXPECT_EQ(Job.CompressImage, c.CompressAfter);
    EXPECT_EQ(Job.CompressionType, c.Kind);  // a typed extension never changes the choice
  }
}

TEST_F(SettersTest, DiskTargetLeavesTextAndSettingsAlone) {
  Job.CompressImage = true;
  Job.CompressionType = CompressionKind::Zlib;
  Controller.SetTargetPath(L"\\\\.\\PhysicalDrive2");
  EXPECT_EQ(Job.TargetKind, EndpointKind::Disk);
  EXPECT_EQ(Job.TargetPath, L"\\\\.\\PhysicalDrive2");
  EXPECT_TRUE(Job.CompressImage);
  EXPECT_EQ(Job.CompressionType, CompressionKind::Zlib);
}

// Whatever the spelling, a path that reaches a block device is a disk: its name is not fitted
// with an image extension and the compression settings stay as they were.
TEST_F(SettersTest, EverySpellingOfABlockDeviceIsADisk) {
  VELBROOK_SKIP_UNLESS_LOOP_DEVICES();
  namespace fs = std::filesystem;
  test::TempDir dir;
  test::writeFile(dir / "backing.img", test::Bytes(1024 * 1024, 0));
  test::LoopDevice loop(dir / "backing.img");
  const std::string node = loop.path().string();
  struct stat st {};
  ASSERT_EQ(::stat(node.c_str(), &st), 0);
  const std::string numbers = std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));

  fs::create_symlink(loop.path(), dir / "card");
  // What a device manager makes under /dev/block; made here where there is none.
  const fs::path byNumber =
      fs::exists("/dev/block/" + numbers) ? fs::path("/dev/block/" + numbers) : dir / "block" / numbers;
  if (!fs::exists(byNumber)) {
    fs::create_directories(byNumber.parent_path());
    fs::create_symlink(loop.path(), byNumber);
  }
  fs::create_directories(dir / "folder");
  test::writeFile(dir / "file.img", test::Bytes(512, 0));
  fs::create_symlink(dir / "file.img", dir / "file-link");

  const struct {
    std::string Path;
    EndpointKind Kind;
  } cases[] = {
      {(dir / "card").string(), EndpointKind::Disk},
      {"/" + node, EndpointKind::Disk},
      {"/dev/./" + loop.path().filename().string(), EndpointKind::Disk},
      {"/dev/../dev/" + loop.path().filename().string(), EndpointKind::Disk},
      {byNumber.string(), EndpointKind::Disk},
      // Not block devices: images, whatever the link or folder.
      {(dir / "file-link").string(), EndpointKind::Stream},
      {(dir / "folder").string(), EndpointKind::Stream},
      {(dir / "missing").string(), EndpointKind::Stream},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    const std::wstring path(c.Path.begin(), c.Path.end());
    Job.CompressImage = true;
    Job.CompressionType = CompressionKind::Bzip2;
    Controller.SetTargetPath(path);
    EXPECT_EQ(Job.TargetKind, c.Kind);
    if (c.Kind == EndpointKind::Disk) {
      EXPECT_EQ(Job.TargetPath, path);
      EXPECT_TRUE(Job.CompressImage);
    } else {
      EXPECT_EQ(Job.TargetPath, path + L".dsk.bz2");
    }
    Controller.SetSourcePath(path, L"");
    EXPECT_EQ(Job.SourceKind, c.Kind);
  }
}

TEST_F(SettersTest, CompressionCommandsRenameAnImageTargetAtOnce) {
  Controller.SetTargetPath(L"x.dsk");
  Controller.SelectCompressionType(CompressionKind::Zlib);
  EXPECT_EQ(Job.TargetPath, L"x.dsk");  // choosing a compressor does not switch compression on
  EXPECT_FALSE(Job.CompressImage);

  Controller.ToggleCompression();
  EXPECT_EQ(Job.TargetPath, L"x.dsk.zz");
  EXPECT_TRUE(Job.CompressImage);

  Controller.SelectCompressionType(CompressionKind::Bzip2);
  EXPECT_EQ(Job.TargetPath, L"x.dsk.bz2");

  Controller.SelectCompressionLevel(7);
  EXPECT_EQ(Job.TargetPath, L"x.dsk.bz2");
  EXPECT_EQ(Job.CompressionLevel, 7);
}

TEST_F(SettersTest, EnablingWithAnEmptyTargetKeepsItEmpty) {
  Job.CompressImage = true;
  Controller.SetTargetPath(L"");
  EXPECT_FALSE(Job.CompressImage);
  Controller.ToggleCompression();
  EXPECT_TRUE(Job.CompressImage);
  EXPECT_EQ(Job.TargetPath, L"");
}

TEST_F(SettersTest, CommandsNeverWriteTheSettings) {
  Controller.ToggleCompression();
  Controller.SelectCompressionType(CompressionKind::Zlib);
  Controller.SelectCompressionLevel(9);
  EXPECT_TRUE(Settings.Values.empty());
}

// Disks are read back unless turned off, images only when turned on; "Verify" changes the
// setting of the kind of target chosen, and every change is stored at once.
TEST_F(SettersTest, VerifyIsKeptApartForDisksAndImages) {
  EXPECT_TRUE(Job.VerifyDiskTargets);
  EXPECT_FALSE(Job.VerifyImageTargets);
  EXPECT_FALSE(Job.ComputeSha256);
  Controller.SetTargetPath(L"\\\\.\\PhysicalDrive3");
  EXPECT_TRUE(VerifyAsked(Job));
  Controller.ToggleVerify();
  EXPECT_FALSE(VerifyAsked(Job));
  Controller.SetTargetPath(L"saved.dsk");
  EXPECT_FALSE(VerifyAsked(Job));
  Controller.ToggleVerify();
  Controller.ToggleSha256();
  EXPECT_TRUE(VerifyAsked(Job));
  EXPECT_EQ(Settings.Values.at("VerifyDiskTargets"), 0);
  EXPECT_EQ(Settings.Values.at("VerifyImageTargets"), 1);
  EXPECT_EQ(Settings.Values.at("Sha256Checksum"), 1);

  // A window started later reads them back.
  test::RecordingWindow window;
  JobController later(window, Settings);
  later.LoadSettings();
  EXPECT_FALSE(later.Job().VerifyDiskTargets);
  EXPECT_TRUE(later.Job().VerifyImageTargets);
  EXPECT_TRUE(later.Job().ComputeSha256);
}

}  // namespace
}  // namespace velbrook
