// velbrook-cli run as root beside a folder that other users write to: every file it creates
// there is its own. A link planted at a name it writes leaves the file it points to as it was:
// the job completes under a fresh name, or its start is refused with words that name the link.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "cli_runner.h"
#include "support/file_helpers.h"
#include "support/planted_links.h"
#include "support/temp_dir.h"

namespace velbrook {
namespace {
namespace fs = std::filesystem;
using test::CliRun;
constexpr std::size_t MiB = 1048576;

class CliPlantedLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::CanPlantLinks()) GTEST_SKIP() << "needs root and setpriv to plant links as nobody";
    fs::create_directories(Config);
    test::MakeSharedFolder(Shared);
    test::writeFile(Dir / "source.dsk", Source);
    test::writeFile(Victim, Precious);
  }

  CliRun Run(std::vector<std::string> args) {
    return test::RunCli({.Args = std::move(args), .ConfigHome = Config, .WorkDir = Dir.path()});
  }

  test::TempDir Dir;
  fs::path Config = Dir / "config";
  fs::path Shared = Dir / "shared";
  fs::path Victim = Dir / "root-only";  // a file of root's that a planted link points to
  const test::Bytes Source = test::patternBytes(41, 2 * MiB + 512);
  const test::Bytes Precious = test::patternBytes(42, 4000);
};

TEST_F(CliPlantedLinkTest, APlantedLinkAtANameTheProgramCreatesIsReplacedOrLeftAside) {
  const struct {
    const char* Case;
    const char* Planted;  // in the shared folder, pointing to the victim
    std::vector<std::string> Args;
    const char* LogLinePrefix;  // the log names the file written under that name
  } cases[] = {
      {"temporary image", "backup.dsk.part", {"--yes", "source.dsk", "shared/backup.dsk"},
       "Temporary Image: shared/backup.dsk.part-"},
      {"temporary compressed image", "backup.dsk.gz.part", {"-c", "gzip", "source.dsk", "shared/backup.dsk.gz"},
       "Temporary Image: shared/backup.dsk.gz.part-"},
      {"checksum file", "backup.dsk.sha256", {"--yes", "--sha256", "source.dsk", "shared/backup.dsk"}, "Checksum file: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    test::PlantLinkAsNobody(Victim, Shared / c.Planted);
    const CliRun run = Run(c.Args);
    EXPECT_EQ(run.ExitStatus, 0) << run.Err;
    EXPECT_EQ(test::readFile(Victim), Precious);
    const std::vector<std::string> lines = run.OutLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.starts_with(c.LogLinePrefix);
    })) << run.Out;
    // The link is theirs: it stays, as a link; the checksum file took its name over.
    if (std::string(c.Planted).ends_with(".sha256")) {
      const auto digest = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("SHA-256: ");
      });
      ASSERT_NE(digest, lines.end());
      const std::string expected = digest->substr(9) + "  backup.dsk\n";
      EXPECT_FALSE(fs::is_symlink(Shared / c.Planted));
      EXPECT_EQ(test::readFile(Shared / c.Planted), test::Bytes(expected.begin(), expected.end()));
    } else {
      EXPECT_TRUE(fs::is_symlink(Shared / c.Planted));
      EXPECT_EQ(fs::read_symlink(Shared / c.Planted), Victim);
    }
    for (const auto& entry : fs::directory_iterator(Shared)) {
      if (entry.path().filename().string().find(".part-") != std::string::npos) ADD_FAILURE() << entry.path() << " stays";
    }
    fs::remove(Shared / c.Planted);
  }
  EXPECT_EQ(test::readFile(Shared / "backup.dsk"), Source);
}

TEST_F(CliPlantedLinkTest, ATargetReachedThroughAnotherUsersLinkIsRefused) {
  fs::create_directory(Dir / "private");
  const struct {
    const char* Case;
    fs::path Link;
    fs::path PointsTo;
    const char* Target;
  } cases[] = {
      {"the target itself", Shared / "backup.dsk", Victim, "shared/backup.dsk"},
      {"a folder on the way", Shared / "sub", Dir / "private", "shared/sub/backup.dsk"},
      {"a link to a device", Shared / "disk.dsk", "/dev/null", "shared/disk.dsk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    test::PlantLinkAsNobody(c.PointsTo, c.Link);
    const CliRun run = Run({"--yes", "--sha256", "source.dsk", c.Target});
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(run.Err, "Error: Could not create target image\nThe target is reached through the link " +
                           c.Link.string() +
                           ", which belongs to nobody in a folder that others can write to; such a link is not "
                           "followed. Name the file it points to, or remove the link.\n");
    EXPECT_TRUE(fs::is_symlink(c.Link));
  }
  EXPECT_EQ(test::readFile(Victim), Precious);
  EXPECT_TRUE(fs::is_empty(Dir / "private"));
  EXPECT_EQ(std::distance(fs::directory_iterator(Shared), fs::directory_iterator()), 3);
}

TEST_F(CliPlantedLinkTest, LinksThatMayBeTrustedAreWrittenThroughAsBefore) {
  fs::create_directory(Dir / "closed");
  // Theirs, but moved where only root writes: nobody can point it elsewhere any more.
  test::PlantLinkAsNobody(Dir / "theirs-image.dsk", Shared / "theirs.dsk");
  fs::rename(Shared / "theirs.dsk", Dir / "closed" / "theirs.dsk");
  fs::create_symlink(Dir / "my-image.dsk", Shared / "mine.dsk");
  const struct {
    const char* Case;
    const char* Target;
    fs::path Image;  // where the link points: the image lands there
  } cases[] = {
      {"root's own link in a shared folder", "shared/mine.dsk", Dir / "my-image.dsk"},
      {"another user's link in a folder only root writes", "closed/theirs.dsk", Dir / "theirs-image.dsk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    test::writeFile(c.Image, Precious);
    const CliRun run = Run({"--yes", "source.dsk", c.Target});
    EXPECT_EQ(run.ExitStatus, 0) << run.Err;
    EXPECT_EQ(test::readFile(c.Image), Source);
    EXPECT_TRUE(fs::is_symlink(Dir / c.Target));
  }
}

}  // namespace
}  // namespace velbrook
