// velbrook-cli run by a user without root, on a machine that runs the system's disk service:
// disks open through it once polkit allows the user, and a user it does not allow is told so
// in the service's words, with the disk left as it was.
#include <gtest/gtest.h>

#include "cli_runner.h"
#include "support/desktop_services.h"
#include "support/file_helpers.h"
#include "support/loop_device.h"
#include "support/machine_support.h"
#include "support/temp_dir.h"

namespace velbrook {
namespace {
namespace fs = std::filesystem;
using test::CliRun;
constexpr std::size_t MiB = 1048576;
constexpr unsigned Nobody = 65534;  // allowed by the test's polkit rule
constexpr unsigned Daemon = 1;      // an ordinary user the rule leaves out

class CliDiskServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VELBROOK_SKIP_UNLESS_LOOP_DEVICES();
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is not installed";
    if (!Services.missing().empty()) GTEST_SKIP() << Services.missing();
    Services.allowOpeningDevices("nobody");
    // Both users reach the folder, the images and their settings.
    fs::permissions(Dir.path(), fs::perms::all);
    fs::create_directories(Dir / "config");
    fs::permissions(Dir / "config", fs::perms::all);
  }

  CliRun RunAs(unsigned user, std::vector<std::string> args) {
    return test::RunCli({.Args = std::move(args), .ConfigHome = Dir / "config", .WorkDir = Dir.path(),
                         .Unprivileged = true, .UnprivilegedId = user});
  }

  // An image file both users may read, and one they may write into.
  void Shared(const fs::path& file) { fs::permissions(file, fs::perms::all); }

  test::DesktopServices Services;
  test::TempDir Dir;
};

TEST_F(CliDiskServiceTest, AnAllowedUserSavesADiskAndWritesAnImageOntoOne) {
  test::Bytes content = test::patternBytes(41, 6 * MiB);
  std::fill(content.begin(), content.begin() + 512, std::uint8_t{0});
  test::writeFile(Dir / "disk.img", content);
  test::writeFile(Dir / "blank.img", test::Bytes(6 * MiB, 0));
  test::LoopDevice source(Dir / "disk.img"), target(Dir / "blank.img");
  Services.settleDevices();

  const CliRun saved = RunAs(Nobody, {"-q", source.path().string(), "saved.dsk"});
  ASSERT_EQ(saved.ExitStatus, 0) << saved.Err;
  EXPECT_EQ(test::readFile(Dir / "saved.dsk"), content);

  Shared(Dir / "saved.dsk");
  const CliRun written = RunAs(Nobody, {"-q", "saved.dsk", target.path().string()});
  ASSERT_EQ(written.ExitStatus, 0) << written.Err;
  EXPECT_TRUE(written.OutHasLine("Verified: 6.00 MB, no differences")) << written.Out;
  target.detach();
  EXPECT_EQ(test::readFile(Dir / "blank.img"), content);
}

TEST_F(CliDiskServiceTest, AUserPolkitDoesNotAllowIsRefusedAndTheDiskStaysAsItWas) {
  const test::Bytes content = test::patternBytes(42, 4 * MiB);
  test::writeFile(Dir / "guarded.img", content);
  test::writeFile(Dir / "source.dsk", test::Bytes(4 * MiB, 0));
  Shared(Dir / "source.dsk");
  test::LoopDevice guarded(Dir / "guarded.img");
  Services.settleDevices();

  const struct {
    std::vector<std::string> Args;
    const char* FirstLine;
  } cases[] = {
      {{guarded.path().string(), "out.dsk"}, "Error: Could not open source drive"},
      {{"source.dsk", guarded.path().string()}, "Error: Could not open target drive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.FirstLine);
    const CliRun run = RunAs(Daemon, c.Args);
    EXPECT_EQ(run.ExitStatus, 1);
    // The first line as always, then the service's reason instead of the system's error text.
    const std::string first = std::string(c.FirstLine) + "\n";
    ASSERT_EQ(run.Err.substr(0, first.size()), first) << run.Err;
    // udisks2 says that polkit did not authorise the user.
    EXPECT_NE(run.Err.find("authorized", first.size()), std::string::npos) << run.Err;
  }
  EXPECT_FALSE(fs::exists(Dir / "out.dsk"));
  guarded.detach();
  EXPECT_EQ(test::readFile(Dir / "guarded.img"), content);
}

}  // namespace
}  // namespace velbrook
