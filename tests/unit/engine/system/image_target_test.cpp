// Image targets: an existing image is replaced only when the user agrees and only by a finished
// one; a refused start leaves it as it was; pipes take the bytes directly and never hang a start.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <future>

#include "engine/system/image_target.h"
#include "unit/engine/job/start_fixture.h"

namespace velbrook {
namespace {
namespace fs = std::filesystem;
using test::StartTest;

class ImageTargetTest : public StartTest {
 protected:
  void SetUp() override {
    // Comes first because it loads the settings and writes source.dsk, which these tests copy
    // from.
    StartTest::SetUp();
    test::writeFile(Dir / "t.dsk", Old);
  }

  // Every name in the scratch folder.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Dir.path())) names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted to make two listings
    // comparable.
    std::sort(names.begin(), names.end());
    return names;
  }

  // What t.dsk holds before a job. The 5000 bytes differ from the source in length and pattern, so
  // a target that was touched cannot pass for an untouched one.
  const test::Bytes Old = test::patternBytes(9, 5000);
};

TEST_F(ImageTargetTest, ARefusedStartLeavesTheTargetAndItsFolderAsTheyWere) {
  fs::create_directory(Dir / "folder");
  test::writeFile(Dir / "empty.dsk", test::Bytes{});
  const struct {
    const char* Case;
    fs::path Source;
    fs::path Target;
    std::wstring Error;  // empty: refused by answering a question
  } cases[] = {
      {"missing source", Dir / "missing.dsk", Dir / "t.dsk", L"Source file not found"},
      {"source is a folder", Dir / "folder", Dir / "t.dsk", L"Source is a folder: "},
      {"empty source", Dir / "empty.dsk", Dir / "t.dsk", L"Source is zero bytes"},
      {"missing source, target in a new folder", Dir / "missing.dsk", Dir / "new" / "t.dsk", L"Source file not found"},
      {"replacing declined", Dir / "source.dsk", Dir / "t.dsk", L""},
  };
  // Taken after the extra folder and file are made, so only what a start adds or removes shows up.
  // For the target in a new folder it proves that "new" was not created either.
  const std::vector<std::string> before = Names();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    Choose(c.Source, c.Target);
    FrontEnd.Questions.clear();
    // Start is called directly and not through RunToEnd, which requires a running job and would
    // wait for its end.
    FrontEnd.Start(Controller);
    EXPECT_FALSE(Controller.Running());
    // Declining is the one refusal without an error box: the user has just answered and needs no
    // further message.
    if (c.Error.empty()) {
      EXPECT_EQ(FrontEnd.Questions.size(), 1u);
      EXPECT_TRUE(FrontEnd.Errors.empty());
    } else {
      ASSERT_EQ(FrontEnd.Errors.size(), 1u);
      EXPECT_EQ(FrontEnd.Errors[0].substr(0, c.Error.size()), c.Error);
    }
    FrontEnd.Errors.clear();
    EXPECT_EQ(test::readFile(Dir / "t.dsk"), Old);
    EXPECT_EQ(Names(), before);
  }
}

TEST_F(ImageTargetTest, AnExistingImageIsReplacedOnlyWhenTheUserAgrees) {
  Choose(Dir / "source.dsk", Dir / "t.dsk");
  FrontEnd.ReplaceAnswer = Answer::Yes;
  RunToEnd();
  ASSERT_EQ(FrontEnd.Questions.size(), 1u);
  // 5000 / 1024 is 4.883, shown as 4.88 KB. The text promises that the old image stays until the
  // new one is complete, which the test of the incomplete image below holds the job to.
  EXPECT_EQ(FrontEnd.Questions[0], L"Replace the existing image " + PathOf(Dir / "t.dsk") +
                                     L"?\nIt holds 4.88 KB, and stays as it is until the new image is complete.");
  EXPECT_EQ(test::readFile(Dir / "t.dsk"), test::readFile(Dir / "source.dsk"));
  // A finished image takes over the target's name, so nothing may be left under the temporary one.
  EXPECT_FALSE(fs::exists(Dir / "t.dsk.part"));

  // A name the save dialog already confirmed, and an empty file, are not asked about.
  FrontEnd.Questions.clear();
  // By now t.dsk holds the 3 MiB image of the first run, so without this call the start would have
  // to ask.
  Controller.ConfirmReplace(PathOf(Dir / "t.dsk"));
  RunToEnd();
  test::writeFile(Dir / "empty.dsk", test::Bytes{});
  Controller.SetTargetPath(PathOf(Dir / "empty.dsk"));
  RunToEnd();
  EXPECT_TRUE(FrontEnd.Questions.empty());
  EXPECT_EQ(test::readFile(Dir / "empty.dsk"), test::readFile(Dir / "source.dsk"));

  // The confirmation answered for one job: the next start onto the name asks again.
  Controller.SetTargetPath(PathOf(Dir / "t.dsk"));
  RunToEnd();
  // ReplaceAnswer is still Yes, so the run completes; what matters is that the question came back.
  EXPECT_EQ(FrontEnd.Questions.size(), 1u);
}

TEST_F(ImageTargetTest, AnIncompleteImageStaysUnderItsTemporaryName) {
  // A gzip image cut short: the job ends as damaged after the bytes it could read.
  ASSERT_EQ(std::system(("gzip -1 -c '" + (Dir / "source.dsk").string() + "' > '" + (Dir / "whole.gz").string() + "'")
                            .c_str()),
            0);
  test::Bytes packed = test::readFile(Dir / "whole.gz");
  // Cutting the packed file in half makes the damage appear only after some data was unpacked and
  // written, so there is a partial image to keep.
  packed.resize(packed.size() / 2);
  test::writeFile(Dir / "cut.dsk.gz", packed);
  Choose(Dir / "cut.dsk.gz", Dir / "t.dsk");
  FrontEnd.ReplaceAnswer = Answer::Yes;
  RunToEnd();

  EXPECT_EQ(Job().Result.End.Reason, JobEndReason::SourceDamaged);
  EXPECT_EQ(test::readFile(Dir / "t.dsk"), Old);
  const test::Bytes prefix = test::readFile(Dir / "t.dsk.part");
  // The recorded position matches the length of the kept file, so the figure tells how much of the
  // image is there. Together with the comparison below it shows that those bytes are a true
  // beginning of the source.
  EXPECT_EQ(static_cast<std::int64_t>(prefix.size()), Job().Run.Position.load());
  const test::Bytes source = test::readFile(Dir / "source.dsk");
  EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), source.begin()));

  const std::wstring kept = L"The incomplete image is kept as " + PathOf(Dir / "t.dsk.part");
  const auto lines = FrontEnd.LogLines();
  // The line must be in the log word for word, while the box is only searched for it, because the
  // box also gives the reason and the offset.
  EXPECT_NE(std::find(lines.begin(), lines.end(), kept), lines.end());
  EXPECT_TRUE(FrontEnd.DoneBoxes.empty());
  ASSERT_EQ(FrontEnd.EndedEarlyBoxes.size(), 1u);
  EXPECT_NE(FrontEnd.EndedEarlyBoxes[0].find(L"Source damaged or truncated at offset"), std::wstring::npos);
  EXPECT_NE(FrontEnd.EndedEarlyBoxes[0].find(kept), std::wstring::npos);
}

TEST_F(ImageTargetTest, ACompletedJobShowsItsFinalFigures) {
  Choose(Dir / "source.dsk", Dir / "new.dsk");
  RunToEnd();
  // The bar has to stand at its full range even though the job may end between two progress
  // updates. The source is 3 MiB and 512 bytes, which rounds to the 3.00 MB expected below.
  EXPECT_EQ(FrontEnd.ProgressPosition, ProgressBarRange);
  EXPECT_EQ(FrontEnd.Status, L"Converting Image: 100%");
  EXPECT_EQ(FrontEnd.Copied, L"3.00 MB");
  EXPECT_EQ(FrontEnd.DoneBoxes.size(), 1u);
  EXPECT_TRUE(FrontEnd.EndedEarlyBoxes.empty());
}

TEST_F(ImageTargetTest, TheTemporaryNameNeverTakesTheSource) {
  // Gives the source the very name the job would use for its temporary file. Opening that name for
  // writing would destroy the source before it was read, so the job has to pick another one.
  fs::rename(Dir / "source.dsk", Dir / "t.dsk.part");
  const test::Bytes source = test::readFile(Dir / "t.dsk.part");
  Choose(Dir / "t.dsk.part", Dir / "t.dsk");
  FrontEnd.ReplaceAnswer = Answer::Yes;
  FrontEnd.WarningAnswers[QuestionKind::IncompleteSource] = Answer::Yes;  // a .part source is asked about
  RunToEnd();
  EXPECT_EQ(Job().Result.End.Reason, JobEndReason::Completed);
  // The source is compared with the copy taken before the job, since comparing only source and
  // target would miss damage done to both.
  EXPECT_EQ(test::readFile(Dir / "t.dsk.part"), source);
  EXPECT_EQ(test::readFile(Dir / "t.dsk"), source);
}

// Each temporary name a job leaves (NAME.part, NAME.partN beside its own source, NAME.part-XXXXXX
// beside a NAME.part that exists) is known as an incomplete image when it is named as a source.
TEST(PartialImageNameTest, EveryTemporaryNameIsKnownAsIncomplete) {
  // The ending counts in any case of letters and may be followed by digits, or by a hyphen and six
  // letters or digits. "-abc" is too short and "-4n25I!" has a character that does not belong.
  // "part" without a dot is an ordinary name, and so is one where .part is not at the end.
  const struct {
    const wchar_t* Path;
    bool Partial;
  } cases[] = {
      {L"backup.dsk.part", true},        {L"backup.dsk.PART", true},     {L"backup.dsk.part2", true},
      {L"backup.dsk.part-4n25Iw", true}, {L"dir/x.part", true},          {L"backup.dsk", false},
      {L"backup.partial", false},        {L"backup.part-abc", false},    {L"backup.part-4n25I!", false},
      {L"part", false},                  {L"backup.dsk.part.gz", false},
  };
  for (const auto& c : cases) EXPECT_EQ(NamesPartialImage(c.Path), c.Partial) << Utf8FromWide(c.Path);
}

TEST_F(ImageTargetTest, ALinkedImageIsReplacedBehindItsLink) {
  // Moves the old image behind a link, so the job is given link.dsk while the data lies in
  // real.dsk.
  fs::rename(Dir / "t.dsk", Dir / "real.dsk");
  fs::create_symlink(Dir / "real.dsk", Dir / "link.dsk");
  Choose(Dir / "source.dsk", Dir / "link.dsk");
  FrontEnd.ReplaceAnswer = Answer::Yes;
  RunToEnd();
  // Renaming the new image over the link itself would leave a plain file here and the old content
  // in real.dsk; both checks together rule that out.
  EXPECT_TRUE(fs::is_symlink(Dir / "link.dsk"));
  EXPECT_EQ(test::readFile(Dir / "real.dsk"), test::readFile(Dir / "source.dsk"));
}

TEST_F(ImageTargetTest, APipeIsWrittenDirectlyAndOnlyWhenSomethingReadsIt) {
  ASSERT_EQ(::mkfifo((Dir / "pipe.dsk").c_str(), 0600), 0);
  Choose(Dir / "source.dsk", Dir / "pipe.dsk");

  // Nobody reads: the start is refused at once instead of waiting in the open.
  FrontEnd.Start(Controller);
  EXPECT_FALSE(Controller.Running());
  EXPECT_EQ(FrontEnd.Errors, std::vector<std::wstring>{L"Error occured starting the clone"});
  const auto lines = FrontEnd.LogLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), L"Nothing reads from the pipe " + PathOf(Dir / "pipe.dsk")),
            lines.end());
  FrontEnd.Errors.clear();

  // Tells the test thread that the read end is open. Without it the job could start first and be
  // refused again, as nothing would read from the pipe yet.
  std::promise<void> readerOpen;
  auto received = std::async(std::launch::async, [&] {
    // O_NONBLOCK lets the open return although no writer exists. A blocking open would wait for
    // the job, while the job's start waits for this promise.
    const int fd = ::open((Dir / "pipe.dsk").c_str(), O_RDONLY | O_NONBLOCK);
    readerOpen.set_value();
    test::Bytes bytes;
    char buffer[65536];
    ::fcntl(fd, F_SETFL, 0);
    // Until a writer comes a read gives 0 at once; once bytes came, 0 means the writer is done.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // A result of 0 ends the loop only once bytes has content; before that it means no writer has
    // opened the pipe.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0 || bytes.empty();) {
      if (n > 0) bytes.insert(bytes.end(), buffer, buffer + n);
      // Bounds the wait, so a job that never writes makes the comparison below fail instead of
      // hanging the test.
      if (n <= 0 && std::chrono::steady_clock::now() > deadline) break;
      if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::close(fd);
    return bytes;
  });
  readerOpen.get_future().wait();
  RunToEnd();
  EXPECT_EQ(Job().Result.End.Reason, JobEndReason::Completed);
  // get waits until the reader has seen the end of the data, so the comparison covers everything
  // the job wrote.
  EXPECT_EQ(received.get(), test::readFile(Dir / "source.dsk"));
  // A pipe has no old content to protect and cannot be replaced by renaming, so neither a
  // temporary file nor a question is expected.
  EXPECT_FALSE(fs::exists(Dir / "pipe.dsk.part"));
  EXPECT_TRUE(FrontEnd.Questions.empty());
}

TEST_F(ImageTargetTest, NothingIsCreatedInTheDeviceFileSystem) {
  // The double slash names the same folder as /dev, so a plain comparison of the first characters
  // would miss it. The second name would also need new folders, which must not be made there
  // either.
  const std::wstring names[] = {L"//dev/velbrook-test.dsk", L"/dev/velbrook-test/sub/t.dsk"};
  for (const std::wstring& name : names) {
    SCOPED_TRACE(Utf8FromWide(name));
    Choose(Dir / "source.dsk", Utf8FromWide(name));
    FrontEnd.Start(Controller);
    EXPECT_FALSE(Controller.Running());
    ASSERT_EQ(FrontEnd.Errors.size(), 1u);
    // The expected text is 29 characters long; whatever the message adds after it is not checked.
    EXPECT_EQ(FrontEnd.Errors[0].substr(0, 29), L"Could not create target image");
    FrontEnd.Errors.clear();
  }
  // Checks the target, its temporary name and the folder separately, since a start could report
  // the error and still leave one of them behind.
  EXPECT_FALSE(fs::exists("/dev/velbrook-test.dsk"));
  EXPECT_FALSE(fs::exists("/dev/velbrook-test.dsk.part"));
  EXPECT_FALSE(fs::exists("/dev/velbrook-test"));
}

}  // namespace
}  // namespace velbrook
