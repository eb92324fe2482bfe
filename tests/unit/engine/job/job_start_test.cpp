// Starting jobs between image files: the checks, the open phase and its failure path, and
// whole jobs run to their report.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "start_fixture.h"

namespace velbrook {
namespace {
namespace fs = std::filesystem;
using test::StartTest;

// One table covers the refusals. The rows share the fixture's folder, so the files made here must
// exist before the loop, and what no refused start may leave behind is checked once after it.
TEST_F(StartTest, ChecksRefuseWithTheirMessage) {
  fs::create_directory(Dir / "folder");
  // The folder already carries the image extension, so fitting the target name leaves it as it is
  // and the row really names an existing folder. A plain "folder" would turn into "folder.dsk".
  fs::create_directory(Dir / "box.dsk");
  test::writeFile(Dir / "empty.dsk", test::Bytes{});
  // Nothing writes to this pipe. A plain blocking open for reading would wait on it, so the
  // refusal has to come from the file's type.
  ASSERT_EQ(::mkfifo((Dir / "pipe.img").c_str(), 0600), 0);
  const std::string text = "not an image\n";
  // Thirteen bytes of text under an .xz name: not empty, so the row reaches the look at the first
  // bytes, where name and content disagree.
  test::writeFile(Dir / "text.dsk.xz", test::Bytes(text.begin(), text.end()));
  const struct {
    std::wstring Source, Target, Message;
  } cases[] = {
      {L"", PathOf(Dir / "t.dsk"), L"Source path not specified"},
      {PathOf(Dir / "source.dsk"), L"", L"Target path not specified"},
      {PathOf(Dir / "source.dsk"), PathOf(Dir / "source.dsk"), L"Specified source and target are the same"},
      {PathOf(Dir / "missing.dsk"), PathOf(Dir / "t.dsk"), L"Source file not found"},
      {PathOf(Dir / "folder"), PathOf(Dir / "t.dsk"), L"Source is a folder: " + PathOf(Dir / "folder")},
      {L"/dev/zero", PathOf(Dir / "t.dsk"), L"Source is not a disk or an image file: /dev/zero is a character device."},
      {PathOf(Dir / "pipe.img"), PathOf(Dir / "t.dsk"),
       L"Source is not a disk or an image file: " + PathOf(Dir / "pipe.img") + L" is a pipe."},
      {PathOf(Dir / "text.dsk.xz"), PathOf(Dir / "t.dsk"),
       L"Could not open source image\nThe file is not an xz image: its first bytes are not those of its form."},
      {PathOf(Dir / "empty.dsk"), PathOf(Dir / "t.dsk"), L"Source is zero bytes"},
      {PathOf(Dir / "source.dsk"), PathOf(Dir / "box.dsk"),
       L"Could not create target image\n" + PathOf(Dir / "box.dsk") + L" names a folder: give the image a file name."},
      {PathOf(Dir / "source.dsk"), PathOf(Dir / "new") + L"/",
       L"Could not create target image\n" + PathOf(Dir / "new") + L"/ names a folder: give the image a file name."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    Choose(c.Source, c.Target);
    ExpectRefused(c.Message);
  }
  // Both the final name and the .part name are checked, since a copy that did not complete is left
  // under a .part name.
  EXPECT_FALSE(fs::exists(Dir / "t.dsk"));
  EXPECT_FALSE(fs::exists(Dir / "t.dsk.part"));
  // A refused start must not create the folder either, although a start that goes ahead does
  // create missing target folders.
  EXPECT_FALSE(fs::exists(Dir / "new"));
}

TEST_F(StartTest, TheSameFileUnderAnotherNameIsRefused) {
  fs::create_symlink(Dir / "source.dsk", Dir / "link.dsk");
  // A hard link has no path to resolve back to source.dsk. Only the identity of the file shows
  // that both names are one, so comparing path text is not enough here.
  fs::create_hard_link(Dir / "source.dsk", Dir / "hard.dsk");
  const fs::path cwd = fs::current_path();
  // The bare and "./" names in the table resolve against the current directory. It belongs to the
  // whole process, so it is put back after the loop.
  fs::current_path(Dir.path());
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"./source.dsk", L"source.dsk"},
      {L"source.dsk", PathOf(Dir / "link.dsk")},
      {L"hard.dsk", L"source.dsk"},
      {PathOf(Dir / "folder/../source.dsk"), L"source.dsk"},
  };
  // The table only holds path text, so the folder can be made this late, but it must exist before
  // the loop: the system cannot resolve "folder/.." through a missing folder.
  fs::create_directory(Dir / "folder");
  for (const auto& [source, target] : cases) {
    SCOPED_TRACE(source + L" / " + target);
    Choose(source, target);
    ExpectRefused(L"Specified source and target are the same");
  }
  fs::current_path(cwd);
  // The source still has its full 3145728 + 512 = 3146240 bytes, so no refused start truncated it
  // by opening it as the target.
  EXPECT_EQ(fs::file_size(Dir / "source.dsk"), 3u * 1048576 + 512);
}

TEST_F(StartTest, CompressedEmptySourcePassesTheSizeCheck) {
  test::writeFile(Dir / "empty.dsk.gz", test::Bytes{});
  Choose(Dir / "empty.dsk.gz", Dir / "out.dsk");
  RunToEnd();
  EXPECT_TRUE(FrontEnd.Errors.empty());
  // -1 means the size is not known before decoding. The zero-byte refusal, which stops a plain
  // empty.dsk, therefore does not apply, and the damage shows up only as the job's end reason.
  EXPECT_EQ(Job().Plan.SourceSize, -1);
  EXPECT_TRUE(FrontEnd.ProgressHidden);
  EXPECT_EQ(Job().Result.End.Reason, JobEndReason::SourceDamaged);  // no gzip header at all
  EXPECT_EQ(Job().Run.Position, 0);
}

TEST_F(StartTest, WholeJobWritesHeaderStartLineAndReport) {
  // Neither folder exists yet and the name has no extension, so the job has to create both folders
  // and the settings have to complete the name to out.dsk.gz.
  Choose(Dir / "source.dsk", Dir / "new" / "deeper" / "out");
  Controller.ToggleCompression(Controller.Request().TargetPath);  // Gzip, level 1
  Controller.SelectCompressionLevel(6);
  RunToEnd();

  EXPECT_TRUE(FrontEnd.Errors.empty());
  EXPECT_EQ(Job().Request.TargetPath, PathOf(Dir / "new" / "deeper" / "out.dsk.gz"));
  const auto lines = FrontEnd.LogLines();
  // An assertion rather than an expectation, because the fixed indexes below would read past the
  // end of a shorter log.
  ASSERT_GE(lines.size(), 10u);
  EXPECT_EQ(lines[0], L"Source: " + PathOf(Dir / "source.dsk"));
  EXPECT_EQ(lines[1], L"Target: " + Job().Request.TargetPath);
  EXPECT_EQ(lines[2], L"Compress: Gzip, Level=6");
  // The room where the image goes: a compressed image's size is not known beforehand.
  EXPECT_TRUE(lines[3].starts_with(L"Free Space: ") && lines[3].ends_with(L" where the image is written")) << lines[3];
  EXPECT_EQ(lines[4].substr(0, 12), L"Start Time: ");
  EXPECT_EQ(lines[5].substr(0, 13), L"Finish Time: ");
  // 3146240 / 1048576 is just over 3, shown as 3.00. The figure counts bytes of the source, not
  // the smaller number written after compression. The rest of the line varies with the run, so
  // only its first 16 characters are compared.
  EXPECT_EQ(lines.back().substr(0, 16), L"Copied 3.00 MB i");
  EXPECT_NE(std::find(lines.begin(), lines.end(), L"Copied Bytes: 3146240"), lines.end());
  ASSERT_EQ(FrontEnd.DoneBoxes.size(), 1u);
  EXPECT_EQ(FrontEnd.DoneBoxes[0], lines.back());
  EXPECT_TRUE(FrontEnd.Finished);
  EXPECT_FALSE(FrontEnd.Closed);
  EXPECT_FALSE(FrontEnd.TimerRunning);
  EXPECT_EQ(Job().Result.End.Reason, JobEndReason::Completed);
  // The commands themselves store nothing; these values are written by the start. The whole map is
  // compared, so an extra key would fail too: the verify and checksum settings are stored only
  // when toggled.
  EXPECT_EQ(Settings.Values, (std::map<std::string, int>{{"CompressImage", 1}, {"CompressionType", 0}, {"CompressionLevel", 6}}));
}

TEST_F(StartTest, FailedOpenLeavesNothingBehindAndTheNextStartWorks) {
  // A pipe that nothing reads passes the checks and is refused when it is opened.
  ASSERT_EQ(mkfifo((Dir / "taken.dsk").c_str(), 0600), 0);
  Choose(Dir / "source.dsk", Dir / "taken.dsk");
  // Start is called directly because no worker gets going, so there is no finish to wait for.
  FrontEnd.Start(Controller);
  EXPECT_FALSE(Controller.Running());
  EXPECT_EQ(FrontEnd.Errors, std::vector<std::wstring>{L"Error occured starting the clone"});
  const auto lines = FrontEnd.LogLines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[2], L"Could not create target image");
  // The system's text for ENXIO, which a non-blocking open for writing gives on a pipe without a
  // reader.
  EXPECT_EQ(lines[3], L"No such device or address");
  EXPECT_EQ(lines[4], L"Nothing reads from the pipe " + PathOf(Dir / "taken.dsk"));
  EXPECT_FALSE(Settings.Values.empty());  // stored although the start failed
  // The source was good, so a start that fails on its target must also let go of the source. The
  // null pointers show it in the record, the check for an open file shows it in the process.
  EXPECT_EQ(Job().Run.Source, nullptr);
  EXPECT_EQ(Job().Run.Target, nullptr);
  EXPECT_FALSE(test::openInThisProcess(Dir / "source.dsk"));

  // The recorder only adds to Errors, so the first failure has to be cleared before the list can
  // speak for the second start. The source path stays as chosen.
  FrontEnd.Errors.clear();
  Controller.SetTargetPath(PathOf(Dir / "good.dsk"));
  RunToEnd();
  EXPECT_TRUE(FrontEnd.Errors.empty());
  EXPECT_EQ(test::readFile(Dir / "good.dsk"), test::readFile(Dir / "source.dsk"));
}

TEST_F(StartTest, TargetInAFolderThatCannotBeCreated) {
  test::writeFile(Dir / "file", test::Bytes{1});
  // "file" is a regular file, so no folder can be created below it, whatever the user's rights.
  Choose(Dir / "source.dsk", Dir / "file" / "sub" / "out.dsk");
  FrontEnd.Start(Controller);
  EXPECT_FALSE(Controller.Running());
  const auto lines = FrontEnd.LogLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), L"Could not create target directory"), lines.end());
  EXPECT_EQ(FrontEnd.Errors, std::vector<std::wstring>{L"Error occured starting the clone"});
}

TEST_F(StartTest, TwoJobsInARowStartAfresh) {
  Choose(Dir / "source.dsk", Dir / "one.dsk");
  RunToEnd();
  const std::int64_t firstStart = Job().Result.StartTime;
  Job().Result.BadBlockList.push_back(42);  // left over from an earlier job
  // Longer than a second, so that the two start times differ even when they are kept in whole
  // seconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  Controller.SetTargetPath(PathOf(Dir / "two.dsk"));
  RunToEnd();
  EXPECT_GT(Job().Result.StartTime, firstStart);
  EXPECT_TRUE(Job().Result.BadBlockList.empty());
  // One source length, 3146240, and not 6292480: the position starts from zero again instead of
  // adding to the first job's.
  EXPECT_EQ(Job().Run.Position, 3 * 1048576 + 512);
  EXPECT_EQ(test::readFile(Dir / "two.dsk"), test::readFile(Dir / "source.dsk"));
}

TEST_F(StartTest, NameWithoutFolderIsWrittenInTheCurrentDirectory) {
  const fs::path cwd = fs::current_path();
  fs::current_path(Dir.path());
  // The target has no folder part, so there is no folder to create, and its first letter is
  // outside ASCII. The extension is still added.
  Choose("source.dsk", "\u00DCbung");
  RunToEnd();
  fs::current_path(cwd);
  EXPECT_EQ(test::readFile(Dir / "\u00DCbung.dsk"), test::readFile(Dir / "source.dsk"));
}

TEST_F(StartTest, LateCancelConfirmationChangesNothing) {
  Choose(Dir / "source.dsk", Dir / "out.dsk");
  RunToEnd();
  // The job has already ended and been reported, as when the user answers the cancel question too
  // late. The answer must not turn into a request to close the window.
  Controller.CancelConfirmed();
  EXPECT_FALSE(Job().Run.CloseRequested);
  EXPECT_TRUE(Job().Run.StopRequested);  // as the worker left it
  EXPECT_TRUE(Job().Run.Finished);
}


// Only its name tells a .part file from a whole image: the start asks, and goes on only on a yes.
TEST_F(StartTest, AnIncompleteSourceIsAskedAbout) {
  fs::copy_file(Dir / "source.dsk", Dir / "card.dsk.part7");
  Choose(Dir / "card.dsk.part7", Dir / "out.dsk");
  // No answer is set for this question, so the recorder says No. The start then ends without an
  // error, since declining is not a failure.
  FrontEnd.Start(Controller);
  EXPECT_FALSE(Controller.Running());
  EXPECT_TRUE(FrontEnd.Errors.empty());
  ASSERT_EQ(FrontEnd.Warnings.size(), 1u);
  EXPECT_EQ(FrontEnd.Warnings[0].first, QuestionKind::IncompleteSource);
  EXPECT_EQ(FrontEnd.Warnings[0].second, PathOf(Dir / "card.dsk.part7") +
                                           L" is an incomplete image, left by a copy that did not complete: its end "
                                           L"is missing.\nWrite it anyway?");
  EXPECT_FALSE(fs::exists(Dir / "out.dsk.part"));

  // Only the answer changes; the paths are still those chosen above, so the same start now goes
  // through.
  FrontEnd.WarningAnswers[QuestionKind::IncompleteSource] = Answer::Yes;
  RunToEnd();
  EXPECT_EQ(test::readFile(Dir / "out.dsk"), test::readFile(Dir / "source.dsk"));
}

// An archive's compressed entry is decoded: its size is unknown until then, the log names both forms.
TEST_F(StartTest, ACompressedEntryOfAnArchiveIsDecoded) {
  const std::string folder = "'" + Dir.path().string() + "'";
  // With -c, xz writes to standard output and keeps source.dsk, which the last comparison needs.
  // The && chain makes the result nonzero if any step fails, a missing xz or zip included.
  ASSERT_EQ(std::system(("cd " + folder + " && xz -1 -c source.dsk > os.img.xz && zip -q os.zip os.img.xz").c_str()), 0);
  Choose(Dir / "os.zip", Dir / "out.dsk");
  RunToEnd();
  EXPECT_TRUE(FrontEnd.Errors.empty());
  EXPECT_EQ(Job().Plan.SourceSize, -1);
  const auto lines = FrontEnd.LogLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[2], L"Source Image: zip, entry os.img.xz, xz");
  EXPECT_EQ(Job().Result.End.Reason, JobEndReason::Completed);
  EXPECT_EQ(test::readFile(Dir / "out.dsk"), test::readFile(Dir / "source.dsk"));
}

}  // namespace
}  // namespace velbrook
