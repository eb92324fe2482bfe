// velbrook-cli run by a user without root, on a machine that runs the system's disk service:
// disks open through it once polkit allows the user, and a user it does not allow is told so
// in the service's words, with the disk left as it was.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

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
constexpr unsigned Bin = 2;         // let in only with an administrator's password

// velbrook-cli as `user`, on a terminal of its own (its controlling terminal, as a login
// gives): what appeared on it, and how the program ended.
class TerminalRun {
 public:
  TerminalRun(unsigned user, const fs::path& folder, std::vector<std::string> args) {
    const std::string id = std::to_string(user);
    std::vector<std::string> words = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups",
                                      VELBROOK_CLI_PROGRAM};
    words.insert(words.end(), args.begin(), args.end());
    Child = forkpty(&Terminal, nullptr, nullptr, nullptr);
    if (Child == 0) {
      if (chdir(folder.c_str()) != 0) _exit(127);
      setenv("HOME", (folder / "config").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      std::vector<char*> argv;
      for (std::string& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~TerminalRun() {
    if (Child > 0 && !Ended) {
      kill(Child, SIGKILL);
      waitpid(Child, nullptr, 0);
    }
    if (Terminal >= 0) close(Terminal);
  }

  // Reads what the terminal shows until it holds `text` (true) or the program ended or 60 s
  // passed (false).
  bool WaitFor(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Shown.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || !ReadSome(1000)) return false;
    }
    return true;
  }
  void Type(const std::string& keys) { ASSERT_EQ(write(Terminal, keys.data(), keys.size()), ssize_t(keys.size())); }
  // Reads to the end and gives the exit status (128 + the signal for a killed program).
  int Finish() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline && ReadSome(1000)) {
    }
    int status = 0;
    if (waitpid(Child, &status, 0) != Child) return -1;
    Ended = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  const std::string& Shown_() const { return Shown; }

 private:
  // False at the end of the terminal's output (the program ended).
  bool ReadSome(int timeoutMs) {
    pollfd ready{Terminal, POLLIN, 0};
    if (poll(&ready, 1, timeoutMs) == 0) return true;
    char buffer[512];
    const ssize_t got = read(Terminal, buffer, sizeof buffer);
    if (got <= 0) return errno == EINTR;
    Shown.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  int Terminal = -1;
  pid_t Child = -1;
  bool Ended = false;
  std::string Shown;
};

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

// Without a desktop, polkit asks on the terminal; Ctrl+C there ends the question and the
// program as a stop does, and the disk stays as it was.
TEST_F(CliDiskServiceTest, OnATerminalPolkitAsksThereAndCtrlCEndsTheQuestion) {
  if (access("/usr/bin/pkttyagent", X_OK) != 0) GTEST_SKIP() << "pkttyagent is not installed";
  Services.allowOpeningDevices("bin", test::DesktopServices::OpenAnswer::AfterAdminPassword);
  const test::Bytes content = test::patternBytes(43, 4 * MiB);
  test::writeFile(Dir / "card.img", content);
  test::writeFile(Dir / "source.dsk", test::patternBytes(44, 4 * MiB));
  Shared(Dir / "source.dsk");
  test::LoopDevice card(Dir / "card.img");
  Services.settleDevices();

  TerminalRun run(Bin, Dir.path(), {"source.dsk", card.path().string()});
  ASSERT_TRUE(run.WaitFor("Password:")) << run.Shown_();
  EXPECT_NE(run.Shown_().find("org.freedesktop.udisks2.open-device"), std::string::npos) << run.Shown_();
  run.Type("\x03");
  EXPECT_EQ(run.Finish(), 128 + SIGINT) << run.Shown_();
  EXPECT_NE(run.Shown_().find("Error: Could not open target drive"), std::string::npos) << run.Shown_();
  card.detach();
  EXPECT_EQ(test::readFile(Dir / "card.img"), content);
}

}  // namespace
}  // namespace velbrook
