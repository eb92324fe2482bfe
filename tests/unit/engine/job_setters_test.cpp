// The setters and the Compression commands: how typed paths become endpoints, and how the
// target's extension follows the settings.
#include <gtest/gtest.h>

#include "job_controller.h"
#include "recording_window.h"

namespace velbrook {
namespace {

class SettersTest : public ::testing::Test {
 protected:
  void SetUp() override { Controller.LoadSettings(); }  // first run: off, Gzip, level 1

  test::RecordingWindow Window;
  test::MapSettings Settings;
  JobController Controller{Window, Settings};
  // A reference to the controller's own record, so a test can both set the starting state and read
  // the result through it. It is bound once, after Controller is built, and these tests start no
  // job that would replace the record.
  CloneJob& Job = Controller.Job();
};

TEST_F(SettersTest, SourceKindAndCompressionComeFromThePath) {
  // The extension is matched without regard to case, as A.DSK.BZ2 shows, and a name without a
  // known compression extension counts as uncompressed. A device path makes the source a disk.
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

// A disk path has no extension to judge by, so the setter leaves the fields from the path before
// it: after x.dsk.bz2 they still say Bzip2. This is why the test above sets plain.dsk before each
// of its cases.
TEST_F(SettersTest, DiskSourceKeepsTheCompressionFieldsItFound) {
  Controller.SetSourcePath(L"x.dsk.bz2", L"");
  Controller.SetSourcePath(L"\\\\.\\PhysicalDrive3", L"Disk");
  EXPECT_EQ(Job.SourceKind, EndpointKind::Disk);
  EXPECT_TRUE(Job.SourceCompressed);
  EXPECT_EQ(Job.SourceCompression, CompressionKind::Bzip2);
}

TEST_F(SettersTest, TargetNameFollowsTheSettings) {
  // The settings decide the extension and the typed one gives way. With compression off,
  // disk1.dsk.gz loses its .gz; with Bzip2 on, x.dsk.gz becomes x.dsk.bz2. A foreign extension is
  // kept as part of the name, so x.img becomes x.img.dsk.zz, and .DSK is rewritten in lower case.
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
    // Set directly in the record, because the commands would rename the target left by the case
    // before.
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

// The fitting of extensions applies to image files only. A device path given one would name
// something else, so the text has to come through unchanged even with compression on.
TEST_F(SettersTest, DiskTargetLeavesTextAndSettingsAlone) {
  Job.CompressImage = true;
  Job.CompressionType = CompressionKind::Zlib;
  Controller.SetTargetPath(L"\\\\.\\PhysicalDrive2");
  EXPECT_EQ(Job.TargetKind, EndpointKind::Disk);
  EXPECT_EQ(Job.TargetPath, L"\\\\.\\PhysicalDrive2");
  EXPECT_TRUE(Job.CompressImage);
  EXPECT_EQ(Job.CompressionType, CompressionKind::Zlib);
}

TEST_F(SettersTest, CompressionCommandsRenameAnImageTargetAtOnce) {
  Controller.SetTargetPath(L"x.dsk");
  // The choice is kept although the name does not change yet; the toggle below then uses it and
  // gives .zz, not the .gz of the first-run default.
  Controller.SelectCompressionType(CompressionKind::Zlib);
  EXPECT_EQ(Job.TargetPath, L"x.dsk");  // choosing a compressor does not switch compression on
  EXPECT_FALSE(Job.CompressImage);

  Controller.ToggleCompression();
  EXPECT_EQ(Job.TargetPath, L"x.dsk.zz");
  EXPECT_TRUE(Job.CompressImage);

  Controller.SelectCompressionType(CompressionKind::Bzip2);
  EXPECT_EQ(Job.TargetPath, L"x.dsk.bz2");

  // The level is not part of the name, so changing it leaves the target as it is.
  Controller.SelectCompressionLevel(7);
  EXPECT_EQ(Job.TargetPath, L"x.dsk.bz2");
  EXPECT_EQ(Job.CompressionLevel, 7);
}

// Emptying the target switches compression off, and the toggle switches it on again with no name
// to rename. The target must stay empty here, as a bare ".dsk.gz" would look like a chosen file.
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
  // The store starts empty, so this also shows that LoadSettings in SetUp wrote no defaults back.
  EXPECT_TRUE(Settings.Values.empty());
}

}  // namespace
}  // namespace velbrook
