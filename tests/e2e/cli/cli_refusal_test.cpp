// Bad input named to velbrook-cli: each is refused at the start in its own words, with exit
// status 1, before anything is created (no image, no .part file, no folder).
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "cli_runner.h"
#include "support/file_helpers.h"
#include "support/temp_dir.h"

namespace velbrook {
namespace {
namespace fs = std::filesystem;
using test::CliRun;

class CliRefusalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Config);
    test::writeFile(Dir / "source.dsk", test::patternBytes(7, 1048576 + 512));
  }

  CliRun Run(std::vector<std::string> args, bool unprivileged = false) {
    return test::RunCli(
        {.Args = std::move(args), .ConfigHome = Config, .WorkDir = Dir.path(), .Unprivileged = unprivileged});
  }

  // Every name in the scratch folder, folders and hidden files included.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(Dir.path())) {
      names.insert(fs::relative(entry.path(), Dir.path()).string());
    }
    return names;
  }

  // `args` are refused with exactly `error` on standard error, and nothing appears.
  void ExpectRefused(const std::vector<std::string>& args, const std::string& error, bool unprivileged = false) {
    SCOPED_TRACE(args.back());
    const std::set<std::string> before = Names();
    const CliRun run = Run(args, unprivileged);
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(run.Err, error);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(Names(), before);
  }

  test::TempDir Dir;
  fs::path Config = Dir / "config";
};

void WriteText(const fs::path& file, const std::string& text) { test::writeFile(file, test::Bytes(text.begin(), text.end())); }

TEST_F(CliRefusalTest, SourcesThatAreNoImageAreRefusedInTheirOwnWords) {
  fs::create_directory(Dir / "folder");
  ASSERT_EQ(::mkfifo((Dir / "pipe").c_str(), 0600), 0);
  const std::string wrongForm = "Error: Could not open source image\nThe file is not a";
  const std::string tail = " image: its first bytes are not those of its form.\n";
  const struct {
    const char* Source;
    std::string Error;
  } cases[] = {
      {"folder", "Error: Source is a folder: folder\nName an image file, or a disk.\n"},
      {"/dev/zero", "Error: Source is not a disk or an image file: /dev/zero is a character device.\n"},
      {"pipe", "Error: Source is not a disk or an image file: pipe is a pipe.\n"},
      {"text.dsk.gz", wrongForm + " gzip" + tail},
      {"text.dsk.bz2", wrongForm + " bzip2" + tail},
      {"text.dsk.zz", wrongForm + " zlib" + tail},
      {"text.dsk.zst", wrongForm + " zstd" + tail},
      {"text.dsk.xz", wrongForm + "n xz" + tail},
  };
  for (const auto& c : cases) {
    if (std::string(c.Source).starts_with("text")) WriteText(Dir / c.Source, "this is no disk image\n");
    ExpectRefused({c.Source, "out.dsk"}, c.Error);
  }
}

// The refusal of a compressed name must not catch what the standard tools make, nor an empty file.
TEST_F(CliRefusalTest, CompressedFilesOfTheStandardToolsAreAccepted) {
  const struct {
    const char* Tool;
    const char* Name;
  } cases[] = {
      {"gzip -9 -c", "tool.dsk.gz"}, {"bzip2 -c", "tool.dsk.bz2"}, {"pigz -z -c", "tool.dsk.zz"},
      {"zstd -q -c", "tool.dsk.zst"}, {"xz -c", "tool.dsk.xz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_EQ(std::system((std::string("cd '") + Dir.path().string() + "' && " + c.Tool + " source.dsk > " + c.Name).c_str()), 0);
    const CliRun run = Run({c.Name, "back.dsk"});
    EXPECT_EQ(run.ExitStatus, 0) << run.Err;
    EXPECT_EQ(test::readFile(Dir / "back.dsk"), test::readFile(Dir / "source.dsk"));
    fs::remove(Dir / "back.dsk");
  }
  // An empty one passes the start and ends as a cut file does.
  test::writeFile(Dir / "empty.dsk.gz", test::Bytes{});
  EXPECT_EQ(Run({"empty.dsk.gz", "back.dsk"}).ExitStatus, 3);
}

TEST_F(CliRefusalTest, TargetsThatNameAFolderAreRefused) {
  fs::create_directory(Dir / "taken.dsk");
  const struct {
    const char* Target;
    const char* Error;
  } cases[] = {
      {"a/", "Error: Could not create target image\na/ names a folder: give the image a file name.\n"},
      {"new/deeper/", "Error: Could not create target image\nnew/deeper/ names a folder: give the image a file name.\n"},
      {"taken.dsk", "Error: Could not create target image\ntaken.dsk names a folder: give the image a file name.\n"},
  };
  for (const auto& c : cases) ExpectRefused({"--yes", "source.dsk", c.Target}, c.Error);
}

// A folder that takes no file is refused with the system's reason, before the free-space question.
TEST_F(CliRefusalTest, AFolderThatCannotBeWrittenIsRefusedFirst) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a read-only file system needs root";
  fs::create_directory(Dir / "ro");
  // Smaller than the source, so that a start that got as far would ask about the room.
  ASSERT_EQ(::mount("velbrook-test", (Dir / "ro").c_str(), "tmpfs", MS_RDONLY, "size=64k"), 0) << errno;
  struct Unmount {
    fs::path Point;
    ~Unmount() { ::umount2(Point.c_str(), MNT_DETACH); }
  } unmount{Dir / "ro"};
  ExpectRefused({"source.dsk", "ro/out.dsk"}, "Error: Could not create target image\nRead-only file system\n");
  ExpectRefused({"source.dsk", "ro/new/out.dsk"}, "Error: Could not create target image\nRead-only file system\n");

  if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is not installed";
  // Permission bits hold for a user who is not root; the user may read the source and settings.
  fs::permissions(Dir.path(), fs::perms::all);
  fs::permissions(Config, fs::perms::all);
  fs::permissions(Dir / "source.dsk", fs::perms::all);
  fs::create_directory(Dir / "locked");
  fs::permissions(Dir / "locked", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
  ExpectRefused({"source.dsk", "locked/out.dsk"}, "Error: Could not create target image\nPermission denied\n", true);
}

}  // namespace
}  // namespace velbrook
