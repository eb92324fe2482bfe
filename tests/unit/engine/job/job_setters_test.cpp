// The setters and the Compression commands: how typed paths become endpoints, and how the
// target's extension follows the settings.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>

#include "engine/job/job_controller.h"
#include "recording_front_end.h"
#include "support/file_helpers.h"
#include "support/loop_device.h"
#include "support/machine_support.h"
#include "support/temp_dir.h"

namespace velbrook {
namespace {

class SettersTest : public ::testing::Test {
 protected:
  void SetUp() override { Controller.LoadSettings(); }  // first run: off, Gzip, level 1

  test::RecordingFrontEnd FrontEnd;
  test::MapSettings Settings;
  JobController Controller{FrontEnd, Settings};
  // The running or last job: each start makes a fresh record.
  [[nodiscard]] CloneJob& Job() { return Controller.Job(); }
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
    EXPECT_EQ(Controller.Preview().SourceKind, c.Kind);
    EXPECT_EQ(Controller.Preview().SourceCompression, c.Compression);
    EXPECT_EQ(Controller.Preview().SourceDecoded(), c.Compression != CompressionKind::None);
    EXPECT_EQ(Controller.Request().SourcePath, c.Path);
    EXPECT_EQ(Controller.Request().SourceLabel, L"Label");
  }
}

// A disk source is read as it is: whatever an image named before it said about compression
// is not carried over.
TEST_F(SettersTest, DiskSourceAfterACompressedImageIsReadUncompressed) {
  Controller.SetSourcePath(L"x.dsk.bz2", L"");
  Controller.SetSourcePath(L"\\\\.\\PhysicalDrive3", L"Disk");
  EXPECT_EQ(Controller.Preview().SourceKind, EndpointKind::Disk);
  EXPECT_FALSE(Controller.Preview().SourceDecoded());
  EXPECT_EQ(Controller.Preview().SourceCompression, CompressionKind::None);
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
    Controller.Request().CompressImage = c.Compress;
    Controller.Request().CompressionType = c.Kind;
    Controller.SetTargetPath(c.Typed);
    EXPECT_EQ(Controller.Request().TargetPath, c.Fitted);
    EXPECT_EQ(Controller.Preview().TargetKind, EndpointKind::Stream);
    EXPECT_EQ(Controller.Request().CompressImage, c.CompressAfter);
    EXPECT_EQ(Controller.Request().CompressionType, c.Kind);  // a typed extension never changes the choice
  }
}

TEST_F(SettersTest, DiskTargetLeavesTextAndSettingsAlone) {
  Controller.Request().CompressImage = true;
  Controller.Request().CompressionType = CompressionKind::Zlib;
  Controller.SetTargetPath(L"\\\\.\\PhysicalDrive2");
  EXPECT_EQ(Controller.Preview().TargetKind, EndpointKind::Disk);
  EXPECT_EQ(Controller.Request().TargetPath, L"\\\\.\\PhysicalDrive2");
  EXPECT_TRUE(Controller.Request().CompressImage);
  EXPECT_EQ(Controller.Request().CompressionType, CompressionKind::Zlib);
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
    Controller.Request().CompressImage = true;
    Controller.Request().CompressionType = CompressionKind::Bzip2;
    Controller.SetTargetPath(path);
    EXPECT_EQ(Controller.Preview().TargetKind, c.Kind);
    if (c.Kind == EndpointKind::Disk) {
      EXPECT_EQ(Controller.Request().TargetPath, path);
      EXPECT_TRUE(Controller.Request().CompressImage);
    } else {
      EXPECT_EQ(Controller.Request().TargetPath, path + L".dsk.bz2");
    }
    Controller.SetSourcePath(path, L"");
    EXPECT_EQ(Controller.Preview().SourceKind, c.Kind);
  }
}

TEST_F(SettersTest, CompressionCommandsRenameAnImageTargetAtOnce) {
  Controller.SetTargetPath(L"x.dsk");
  Controller.SelectCompressionType(CompressionKind::Zlib, Controller.Request().TargetPath);
  EXPECT_EQ(Controller.Request().TargetPath, L"x.dsk");  // choosing a compressor does not switch compression on
  EXPECT_FALSE(Controller.Request().CompressImage);

  Controller.ToggleCompression(Controller.Request().TargetPath);
  EXPECT_EQ(Controller.Request().TargetPath, L"x.dsk.zz");
  EXPECT_TRUE(Controller.Request().CompressImage);

  Controller.SelectCompressionType(CompressionKind::Bzip2, Controller.Request().TargetPath);
  EXPECT_EQ(Controller.Request().TargetPath, L"x.dsk.bz2");

  Controller.SelectCompressionLevel(7);
  EXPECT_EQ(Controller.Request().TargetPath, L"x.dsk.bz2");
  EXPECT_EQ(Controller.Request().CompressionLevel, 7);
}

TEST_F(SettersTest, EnablingWithAnEmptyTargetKeepsItEmpty) {
  Controller.Request().CompressImage = true;
  Controller.SetTargetPath(L"");
  EXPECT_FALSE(Controller.Request().CompressImage);
  Controller.ToggleCompression(Controller.Request().TargetPath);
  EXPECT_TRUE(Controller.Request().CompressImage);
  EXPECT_EQ(Controller.Request().TargetPath, L"");
}

TEST_F(SettersTest, CommandsNeverWriteTheSettings) {
  Controller.ToggleCompression(Controller.Request().TargetPath);
  Controller.SelectCompressionType(CompressionKind::Zlib, Controller.Request().TargetPath);
  Controller.SelectCompressionLevel(9);
  EXPECT_TRUE(Settings.Values.empty());
}

// Disks are read back unless turned off, images only when turned on; "Verify" changes the
// setting of the kind of target chosen, and every change is stored at once.
TEST_F(SettersTest, VerifyIsKeptApartForDisksAndImages) {
  EXPECT_TRUE(Controller.Request().VerifyDiskTargets);
  EXPECT_FALSE(Controller.Request().VerifyImageTargets);
  EXPECT_FALSE(Controller.Request().ComputeSha256);
  Controller.SetTargetPath(L"\\\\.\\PhysicalDrive3");
  EXPECT_TRUE(VerifyAsked(Controller.Request(), Controller.Preview().TargetKind));
  Controller.ToggleVerify();
  EXPECT_FALSE(VerifyAsked(Controller.Request(), Controller.Preview().TargetKind));
  Controller.SetTargetPath(L"saved.dsk");
  EXPECT_FALSE(VerifyAsked(Controller.Request(), Controller.Preview().TargetKind));
  Controller.ToggleVerify();
  Controller.ToggleSha256();
  EXPECT_TRUE(VerifyAsked(Controller.Request(), Controller.Preview().TargetKind));
  EXPECT_EQ(Settings.Values.at("VerifyDiskTargets"), 0);
  EXPECT_EQ(Settings.Values.at("VerifyImageTargets"), 1);
  EXPECT_EQ(Settings.Values.at("Sha256Checksum"), 1);

  // A window started later reads them back.
  test::RecordingFrontEnd frontEnd;
  JobController later(frontEnd, Settings);
  later.LoadSettings();
  EXPECT_FALSE(later.Request().VerifyDiskTargets);
  EXPECT_TRUE(later.Request().VerifyImageTargets);
  EXPECT_TRUE(later.Request().ComputeSha256);
}

}  // namespace
}  // namespace velbrook
