// The questions velbrook-cli asks before a start goes on: writing over a disk that holds a
// partition table, copying a disk mounted for writing, an image that may not fit where it
// is written, and a source image a job left incomplete. On a terminal each is asked; without one, --overwrite-partitioned or --yes
// answers as told, and nothing is written otherwise.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "cli_runner.h"
#include "support/file_helpers.h"
#include "support/loop_device.h"
#include "support/machine_support.h"
#include "support/mounted_partition.h"
#include "support/temp_dir.h"

namespace velbrook {
namespace {
namespace fs = std::filesystem;
using test::CliRun;
constexpr std::size_t MiB = 1048576;

class CliStartQuestionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Config);
    test::writeFile(Dir / "source.dsk", Source);
  }

  CliRun Run(std::vector<std::string> args, const char* typed = nullptr) {
    return test::RunCli({.Args = std::move(args), .ConfigHome = Config, .WorkDir = Dir.path(),
                         .Terminal = typed != nullptr, .TerminalTyped = typed ? typed : ""});
  }

  test::TempDir Dir;
  fs::path Config = Dir / "config";
  const test::Bytes Source = test::patternBytes(61, 4 * MiB);
};

// A card with a partition table, as a camera or an installer leaves it.
test::Bytes PartitionedCard(const fs::path& file) {
  test::writeFile(file, test::Bytes(8 * MiB, 0));
  const std::string command = "echo 'start=2048, type=83' | sfdisk -q " + file.string() + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return {};
  return test::readFile(file);
}

TEST_F(CliStartQuestionsTest, AUsedDiskIsWrittenOverOnlyOnAYesForIt) {
  VELBROOK_SKIP_UNLESS_LOOP_DEVICES();
  const struct {
    const char* What;
    std::vector<std::string> Options;
    const char* Typed;  // null: no terminal
    bool Written;
  } cases[] = {
      {"no terminal", {}, nullptr, false},
      {"--yes does not answer it", {"--yes"}, nullptr, false},
      {"No on the terminal", {}, "n\n", false},
      {"Enter on the terminal: the default is No", {}, "\n", false},
      {"--yes on the terminal still asks", {"--yes"}, "\n", false},
      {"yes on the terminal", {}, "y\n", true},
      {"--overwrite-partitioned", {"--overwrite-partitioned"}, nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const test::Bytes card = PartitionedCard(Dir / "card.img");
    if (card.empty()) GTEST_SKIP() << "sfdisk is not available";
    test::LoopDevice loop(Dir / "card.img");
    std::vector<std::string> args = c.Options;
    args.insert(args.end(), {"source.dsk", loop.path().string()});
    const CliRun run = Run(args, c.Typed);
    EXPECT_EQ(run.ExitStatus, c.Written ? 0 : 1) << run.Err;
    // The question names the disk and says what is lost.
    if (!c.Options.empty() && c.Options[0] == "--overwrite-partitioned") {
      EXPECT_EQ(run.Err, "") << "told beforehand: nothing to ask";
    } else {
      EXPECT_NE(run.Err.find(" (" + loop.path().string() + ") is not empty: Loop device ("), std::string::npos)
          << run.Err;
      EXPECT_NE(run.Err.find("Everything on it will be lost"), std::string::npos) << run.Err;
    }
    loop.detach();
    test::Bytes expected = card;
    if (c.Written) std::copy(Source.begin(), Source.end(), expected.begin());
    EXPECT_EQ(test::readFile(Dir / "card.img"), expected);
  }
}

// A disk whose partition the kernel knows is named with that partition; one in use stays
// refused, whatever is answered.
TEST_F(CliStartQuestionsTest, TheQuestionNamesThePartitionsAndADiskInUseIsRefused) {
  VELBROOK_SKIP_UNLESS_PARTITIONS();
  test::writeFile(Dir / "card.img", test::Bytes(16 * MiB, 0));
  fs::create_directory(Dir / "mnt");
  test::LoopDevice loop(Dir / "card.img");
  test::MountedPartition partition(loop, Dir / "mnt");

  const CliRun inUse = Run({"--overwrite-partitioned", "source.dsk", loop.path().string()});
  EXPECT_EQ(inUse.ExitStatus, 1);
  EXPECT_EQ(inUse.Err, "Error: Could not open target drive\nDevice or resource busy\nIt is in use: " +
                           partition.node().string() + " is mounted on " + (Dir / "mnt").string() + "\n");

  partition.unmount();
  const CliRun asked = Run({"source.dsk", loop.path().string()}, "n\n");
  EXPECT_EQ(asked.ExitStatus, 1);
  EXPECT_NE(asked.Err.find(", with the partition " + partition.node().string() + ".\n"), std::string::npos)
      << asked.Err;
}

// A used card written over and left part-way keeps nothing of its old self: its first sector is
// empty, so no tool finds the old partition table, and the next write over it does not ask.
TEST_F(CliStartQuestionsTest, AUsedDiskLeftPartWayHasAnEmptyFirstSector) {
  VELBROOK_SKIP_UNLESS_LOOP_DEVICES();
  test::writeFile(Dir / "cut.img", Source);
  test::writeFile(Dir / "large.img", test::patternBytes(62, 12 * MiB));
  if (std::system(("cd '" + Dir.path().string() + "' && xz -k -0 cut.img && bzip2 -k large.img").c_str()) != 0) {
    GTEST_SKIP() << "xz or bzip2 is not available";
  }
  fs::resize_file(Dir / "cut.img.xz", fs::file_size(Dir / "cut.img.xz") / 2);
  const struct {
    const char* What;
    const char* Image;
    const char* Says;
  } cases[] = {
      {"an image that breaks off", "cut.img.xz", "Source damaged or truncated at offset "},
      {"an image of no stated size larger than the card", "large.img.bz2", "Target full at offset 8388608"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const test::Bytes card = PartitionedCard(Dir / "card.img");
    if (card.empty()) GTEST_SKIP() << "sfdisk is not available";
    test::LoopDevice loop(Dir / "card.img");
    const std::string blkid = "blkid -p '" + loop.path().string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(blkid.c_str()), 0) << "the card shows its partition table";

    const CliRun run = Run({"--overwrite-partitioned", c.Image, loop.path().string()});
    EXPECT_EQ(run.ExitStatus, 3) << run.Err;
    EXPECT_NE(run.Out.find(c.Says), std::string::npos) << run.Out;
    EXPECT_EQ(test::readRange(loop.path(), 0, 512), test::Bytes(512, 0));
    EXPECT_EQ(WEXITSTATUS(std::system(blkid.c_str())), 2) << "blkid finds nothing";

    const CliRun again = Run({"source.dsk", loop.path().string()});
    EXPECT_EQ(again.ExitStatus, 0) << again.Err;
    EXPECT_EQ(again.Err, "");
  }
}

TEST_F(CliStartQuestionsTest, ASourceMountedForWritingIsWarnedOf) {
  VELBROOK_SKIP_UNLESS_PARTITIONS();
  test::writeFile(Dir / "disk.img", test::Bytes(16 * MiB, 0));
  fs::create_directory(Dir / "mnt");
  test::LoopDevice loop(Dir / "disk.img");
  test::MountedPartition partition(loop, Dir / "mnt");
  const std::string warning = " has a file system mounted for writing at " + (Dir / "mnt").string() +
                              ": what is written to it during the copy can leave the image inconsistent. Unmount "
                              "it first, or mount it read-only. Copy it anyway?";

  // A script goes on as before, with the warning on record.
  const CliRun script = Run({loop.path().string(), "script.dsk"});
  EXPECT_EQ(script.ExitStatus, 0) << script.Err;
  EXPECT_NE(script.Err.find("velbrook-cli: Warning: Disk "), std::string::npos) << script.Err;
  EXPECT_NE(script.Err.find(warning), std::string::npos) << script.Err;
  EXPECT_TRUE(fs::exists(Dir / "script.dsk"));

  // On a terminal it is a question, No by default.
  const CliRun declined = Run({loop.path().string(), "declined.dsk"}, "\n");
  EXPECT_EQ(declined.ExitStatus, 1);
  EXPECT_NE(declined.Err.find(warning + " [y/N] "), std::string::npos) << declined.Err;
  EXPECT_FALSE(fs::exists(Dir / "declined.dsk"));
  const CliRun confirmed = Run({loop.path().string(), "confirmed.dsk"}, "y\n");
  EXPECT_EQ(confirmed.ExitStatus, 0) << confirmed.Err;

  // Mounted read-only, nothing changes under the copy: no warning.
  partition.remount(true);
  const CliRun readOnly = Run({loop.path().string(), "read-only.dsk"});
  EXPECT_EQ(readOnly.ExitStatus, 0) << readOnly.Err;
  EXPECT_EQ(readOnly.Err, "");
}

// A raw image larger than the room left is asked about; a compressed one only reports the room.
TEST_F(CliStartQuestionsTest, AnImageThatMayNotFitIsAskedAbout) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  fs::create_directory(Dir / "small");
  ASSERT_EQ(mount("velbrook-test", (Dir / "small").c_str(), "tmpfs", 0, "size=1m"), 0) << errno;
  struct Unmount {
    fs::path Point;
    ~Unmount() { umount2(Point.c_str(), MNT_DETACH); }
  } unmount{Dir / "small"};

  const CliRun refused = Run({"source.dsk", "small/image.dsk"});
  EXPECT_EQ(refused.ExitStatus, 1);
  EXPECT_NE(refused.Err.find("velbrook-cli: The image small/image.dsk needs up to 4.00 MB, and its file system has "),
            std::string::npos)
      << refused.Err;
  EXPECT_NE(refused.Err.find("pass --yes to write anyway"), std::string::npos) << refused.Err;
  EXPECT_TRUE(fs::is_empty(Dir / "small"));

  // Told to go on, it fills the file system and says so.
  const CliRun full = Run({"--yes", "source.dsk", "small/image.dsk"});
  EXPECT_EQ(full.ExitStatus, 3) << full.Err;
  EXPECT_NE(full.Out.find("Target full at offset"), std::string::npos) << full.Out;

  const CliRun compressed = Run({"source.dsk", "small/image.dsk.gz"});
  bool reported = false;
  for (const std::string& line : compressed.OutLines()) {
    reported |= line.starts_with("Free Space: ") && line.ends_with(" where the image is written");
  }
  EXPECT_TRUE(reported) << compressed.Out;
}


// A .part file holds the prefix of an image whose end is missing; its bytes cannot say so.
TEST_F(CliStartQuestionsTest, AnIncompleteSourceIsWrittenOnlyOnAYes) {
  test::writeFile(Dir / "card.dsk.part", Source);
  test::writeFile(Dir / "card.dsk.part2", Source);
  const std::string question =
      "card.dsk.part is an incomplete image, left by a copy that did not complete: its end is missing.\nWrite it anyway?";
  const struct {
    const char* What;
    std::vector<std::string> Args;
    const char* Typed;  // null: no terminal
    bool Written;
  } cases[] = {
      {"no terminal", {"card.dsk.part", "out.dsk"}, nullptr, false},
      {"No on the terminal", {"card.dsk.part", "out.dsk"}, "n\n", false},
      {"Yes on the terminal", {"card.dsk.part", "out.dsk"}, "y\n", true},
      {"--yes", {"--yes", "card.dsk.part", "out.dsk"}, nullptr, true},
      {"a later .part name", {"card.dsk.part2", "out.dsk"}, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove(Dir / "out.dsk");
    const CliRun run = Run(c.Args, c.Typed);
    EXPECT_EQ(run.ExitStatus, c.Written ? 0 : 1) << run.Err;
    EXPECT_EQ(fs::exists(Dir / "out.dsk"), c.Written);
    EXPECT_FALSE(fs::exists(Dir / "out.dsk.part"));
    if (c.Written) {
      EXPECT_EQ(test::readFile(Dir / "out.dsk"), Source);
    }
  }
  const CliRun refused = Run({"card.dsk.part", "out2.dsk"});
  EXPECT_EQ(refused.Err, "velbrook-cli: " + question +
                             "\nNo terminal to ask on, so the answer is Cancel; pass --yes to write it anyway.\n");
  EXPECT_EQ(Run({"card.dsk.part", "out2.dsk"}, "n\n").Err.find(question + " [y/N] "), 0u);
}

}  // namespace
}  // namespace velbrook
