// velbrook-cli and the images a user already has: asked before one is replaced, never cut to
// nothing by a start that fails, and never replaced by a job that did not complete.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>

#include "cli_runner.h"
#include "support/file_helpers.h"
#include "support/temp_dir.h"

namespace velbrook {
namespace {
namespace fs = std::filesystem;
using test::CliRun;
constexpr std::size_t MiB = 1048576;

class CliImageTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Config);
    test::writeFile(Dir / "source.dsk", test::patternBytes(31, 2 * MiB + 512));
    test::writeFile(Dir / "old.dsk", Old);
  }

  CliRun Run(std::vector<std::string> args) {
    return test::RunCli({.Args = std::move(args), .ConfigHome = Config, .WorkDir = Dir.path()});
  }

  test::TempDir Dir;
  fs::path Config = Dir / "config";
  const test::Bytes Old = test::patternBytes(32, 70000);
};

TEST_F(CliImageTargetTest, AnExistingImageIsReplacedOnlyWithYes) {
  const CliRun asked = Run({"source.dsk", "old.dsk"});
  EXPECT_EQ(asked.ExitStatus, 1);
  EXPECT_EQ(asked.Err, "velbrook-cli: Replace the existing image old.dsk?\nIt holds 68.3 KB, and stays as it is until "
                       "the new image is complete.\nNo terminal to ask on, so the answer is Cancel; pass --yes to "
                       "replace it.\n");
  EXPECT_EQ(test::readFile(Dir / "old.dsk"), Old);
  EXPECT_FALSE(fs::exists(Dir / "old.dsk.part"));

  const CliRun replaced = Run({"--yes", "source.dsk", "old.dsk"});
  EXPECT_EQ(replaced.ExitStatus, 0) << replaced.Err;
  EXPECT_EQ(test::readFile(Dir / "old.dsk"), test::readFile(Dir / "source.dsk"));
  EXPECT_FALSE(fs::exists(Dir / "old.dsk.part"));
}

TEST_F(CliImageTargetTest, AnUnreadableSourceTouchesNoTarget) {
  if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is not installed";
  // The user may look at the source but not read it; the target folder is the user's own.
  fs::permissions(Dir.path(), fs::perms::all);
  fs::permissions(Config, fs::perms::all);
  fs::permissions(Dir / "source.dsk", fs::perms::none);
  fs::permissions(Dir / "old.dsk", fs::perms::all);
  const struct {
    const char* Target;
  } cases[] = {{"old.dsk"}, {"new/folder/t.dsk"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Target);
    const CliRun run = test::RunCli(
        {.Args = {"--yes", "source.dsk", c.Target}, .ConfigHome = Config, .WorkDir = Dir.path(), .Unprivileged = true});
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(run.Err, "Error: Error occured starting the clone\n");
    EXPECT_TRUE(run.OutHasLine("Could not open source image"));
    EXPECT_TRUE(run.OutHasLine("Permission denied"));
  }
  EXPECT_EQ(test::readFile(Dir / "old.dsk"), Old);
  EXPECT_FALSE(fs::exists(Dir / "old.dsk.part"));
  EXPECT_FALSE(fs::exists(Dir / "new"));
}

TEST_F(CliImageTargetTest, AStoppedJobLeavesTheOldImageAndItsValidPrefix) {
  // Random data compresses slowly at bzip2 level 9: the job is still running when the signal comes.
  const test::Bytes big = test::patternBytes(5, 48 * MiB);
  test::writeFile(Dir / "big.dsk", big);
  test::writeFile(Dir / "cut.dsk.bz2", Old);
  const CliRun run = test::RunCli({.Args = {"--yes", "-c", "bzip2", "-l", "9", "big.dsk", "cut.dsk.bz2"},
                                   .ConfigHome = Config,
                                   .WorkDir = Dir.path(),
                                   .Signal = SIGINT,
                                   .SignalAfter = Dir / "cut.dsk.bz2.part",
                                   .SignalAfterBytes = 100000});
  EXPECT_EQ(run.ExitStatus, 130) << run.Err;
  EXPECT_TRUE(run.OutHasLine("Stopped by the user"));
  EXPECT_TRUE(run.OutHasLine("The incomplete image is kept as cut.dsk.bz2.part"));
  EXPECT_EQ(test::readFile(Dir / "cut.dsk.bz2"), Old);
  // What the prefix holds is checked by the test of an interrupted save.
  EXPECT_GT(fs::file_size(Dir / "cut.dsk.bz2.part"), 0u);
}

// A raw image leaves the disk's empty stretches as holes: the file reads back as the disk,
// is as long as the disk, and takes only the room of its data. A compressed image, or the
// bytes of a pipe, are written as they come.
TEST_F(CliImageTargetTest, ARawImageTakesOnlyTheRoomOfItsData) {
  const auto disk = [](std::initializer_list<std::pair<bool, std::size_t>> stretches) {
    test::Bytes bytes;
    for (const auto& [data, size] : stretches) {
      const test::Bytes part = data ? test::patternBytes(bytes.size(), size) : test::Bytes(size, 0);
      bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
  };
  const struct {
    const char* What;
    test::Bytes Disk;
    std::uintmax_t MostRoom;
  } cases[] = {
      {"data, zeros, data", disk({{true, MiB}, {false, 24 * MiB}, {true, MiB + 512}}), 3 * MiB},
      {"ends in zeros", disk({{true, MiB}, {false, 24 * MiB + 512}}), 2 * MiB},
      {"zeros only", disk({{false, 20 * MiB}}), MiB},
      // A block with one byte in it is data.
      {"one byte in a block of zeros", [] { test::Bytes b(8 * MiB, 0); b[5 * MiB + 77] = 1; return b; }(), 2 * MiB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    test::writeFile(Dir / "disk.dsk", c.Disk);
    fs::remove(Dir / "image.dsk");
    const CliRun run = Run({"--verify", "disk.dsk", "image.dsk"});
    ASSERT_EQ(run.ExitStatus, 0) << run.Err;
    EXPECT_EQ(fs::file_size(Dir / "image.dsk"), c.Disk.size());
    EXPECT_EQ(test::readFile(Dir / "image.dsk"), c.Disk);
    struct stat st {};
    ASSERT_EQ(stat((Dir / "image.dsk").c_str(), &st), 0);
    const std::uintmax_t room = static_cast<std::uintmax_t>(st.st_blocks) * 512;
    EXPECT_LE(room, c.MostRoom);
    bool reported = false;
    for (const std::string& line : run.OutLines()) reported |= line.starts_with("Space Taken: ");
    EXPECT_TRUE(reported) << run.Out;
  }

  const CliRun compressed = Run({"disk.dsk", "image.dsk.gz"});
  ASSERT_EQ(compressed.ExitStatus, 0) << compressed.Err;
  EXPECT_EQ(compressed.Out.find("Space Taken"), std::string::npos) << compressed.Out;
}

TEST_F(CliImageTargetTest, DevNullTakesTheBytesUnderItsOwnName) {
  const CliRun run = Run({"source.dsk", "/dev/null"});
  EXPECT_EQ(run.ExitStatus, 0) << run.Err;
  EXPECT_TRUE(run.OutHasLine("Target: /dev/null"));
  EXPECT_TRUE(run.OutHasLine("Copied Bytes: " + std::to_string(2 * MiB + 512)));
  EXPECT_FALSE(fs::exists("/dev/null.dsk"));
  EXPECT_FALSE(fs::exists("/dev/null.part"));
}

TEST_F(CliImageTargetTest, APipeWithoutAReaderIsRefusedAtOnce) {
  ASSERT_EQ(::mkfifo((Dir / "f.dsk").c_str(), 0600), 0);
  const CliRun run = Run({"source.dsk", "f.dsk"});
  EXPECT_EQ(run.ExitStatus, 1);
  EXPECT_TRUE(run.OutHasLine("Nothing reads from the pipe f.dsk")) << run.Out;
}

}  // namespace
}  // namespace velbrook
