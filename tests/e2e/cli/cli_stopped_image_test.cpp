// velbrook-cli and the image a job leaves behind when it does not complete: a stop, at any
// moment up to the image taking its final name, keeps the old image byte for byte and leaves
// a cut NAME.part that every reader finds incomplete; and a finished image reaches the disk
// before it takes its name, so that even a crash leaves the old image or the whole new one.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "support/file_helpers.h"
#include "support/temp_dir.h"

namespace velbrook {
namespace {
namespace fs = std::filesystem;
using test::CliRun;
constexpr std::size_t MiB = 1048576;

struct Form {
  const char* Name;       // as -c takes it
  const char* Extension;  // of the image
  const char* Test;       // the standard tool's check of a file, which fails on a cut stream
};

constexpr Form Forms[] = {
    {"gzip", ".dsk.gz", "gzip -t"},
    {"zlib", ".dsk.zz", "python3 -c 'import sys, zlib; zlib.decompress(open(sys.argv[1], \"rb\").read())'"},
    {"bzip2", ".dsk.bz2", "bzip2 -t"},
    {"zstd", ".dsk.zst", "zstd -q -t"},
    {"xz", ".dsk.xz", "xz -t"},
};

const Form& FormNamed(const std::string& name) {
  for (const Form& form : Forms) {
    if (name == form.Name) return form;
  }
  return Forms[0];
}

bool ToolAccepts(const Form& form, const fs::path& file) {
  return std::system((std::string(form.Test) + " '" + file.string() + "' >/dev/null 2>&1").c_str()) == 0;
}

class CliStoppedImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Config);
    test::writeFile(Dir / "big.dsk", Big);
  }

  CliRun Run(std::vector<std::string> args) {
    return test::RunCli({.Args = std::move(args), .ConfigHome = Config, .WorkDir = Dir.path()});
  }

  // The log line that starts with `start`, or "".
  static std::string LineStarting(const CliRun& run, const std::string& start) {
    for (const std::string& line : run.OutLines()) {
      if (line.starts_with(start)) return line;
    }
    return {};
  }

  // What a stopped save leaves: the old image as it was, and a cut NAME.part that the tool
  // rejects and that velbrook-cli reads back as far as it goes, every byte the source's.
  void ExpectStoppedOverOldImage(const CliRun& run, const Form& form, const std::string& target) {
    EXPECT_EQ(run.ExitStatus, 130) << run.Err << run.Out;
    EXPECT_TRUE(run.OutHasLine("Stopped by the user")) << run.Out;
    EXPECT_TRUE(run.OutHasLine("The incomplete image is kept as " + target + ".part")) << run.Out;
    EXPECT_EQ(test::readFile(Dir / target), Old) << "the old image was touched";
    const fs::path part = Dir / (target + ".part");
    ASSERT_TRUE(fs::exists(part));
    EXPECT_FALSE(ToolAccepts(form, part)) << form.Test << " took the image of a stopped job as whole";

    fs::remove(Dir / "back.dsk.part");
    const CliRun back = Run({"--yes", part.filename().string(), "back.dsk"});  // --yes: a .part source is asked about
    EXPECT_EQ(back.ExitStatus, 3) << back.Err << back.Out;
    EXPECT_FALSE(fs::exists(Dir / "back.dsk"));
    const test::Bytes decoded = fs::exists(Dir / "back.dsk.part") ? test::readFile(Dir / "back.dsk.part") : test::Bytes{};
    EXPECT_EQ(LineStarting(back, "Source damaged or truncated at offset ")
                  .rfind("Source damaged or truncated at offset " + std::to_string(decoded.size()), 0),
              0u)
        << back.Out;
    ASSERT_LT(decoded.size(), Big.size());
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), Big.begin())) << "what was read back is not the source's";
  }

  test::TempDir Dir;
  fs::path Config = Dir / "config";
  // Random data: slow to compress, so that a stop finds the job at work.
  const test::Bytes Big = test::patternBytes(7, 24 * MiB);
  const test::Bytes Old = test::patternBytes(8, 70000);
};

// A stop during the copy, over an existing image, in every form and on one thread or two.
TEST_F(CliStoppedImageTest, AStopDuringTheCopyLeavesACutPartOfEveryForm) {
  for (const Form& form : Forms) {
    for (const char* threads : {"1", "2"}) {
      SCOPED_TRACE(std::string(form.Name) + " on " + threads + " threads");
      const std::string target = std::string("old") + form.Extension;
      test::writeFile(Dir / target, Old);
      fs::remove(Dir / (target + ".part"));  // the case before left one: this job's would take a fresh name
      const CliRun run = test::RunCli({.Args = {"--yes", "-c", form.Name, "-l", "1", "--threads", threads, "big.dsk", target},
                                       .ConfigHome = Config,
                                       .WorkDir = Dir.path(),
                                       .Signal = SIGINT,
                                       .SignalAfterReadBytes = Big.size() / 2});
      ExpectStoppedOverOldImage(run, form, target);
    }
  }
}

// A stop once every byte is read: while the compressor ends its stream (a slow one, which the
// stop does not wait for), or while the image is read back.
TEST_F(CliStoppedImageTest, AStopWhileTheImageIsFinishedOrReadBackKeepsTheOldImage) {
  const struct {
    const char* Form;
    const char* Level;
    const char* Threads;
    bool Verify;
    std::uintmax_t ReadBeforeStop;  // bytes read by then: the whole source, and some of the image
  } cases[] = {
      {"xz", "9", "1", false, Big.size()},
      {"xz", "9", "2", false, Big.size()},
      {"zstd", "9", "1", false, Big.size()},
      {"bzip2", "1", "2", true, Big.size() + 4 * MiB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Form) + " -l " + c.Level + " --threads " + c.Threads + (c.Verify ? " --verify" : ""));
    const Form& form = FormNamed(c.Form);
    const std::string target = std::string("old") + form.Extension;
    test::writeFile(Dir / target, Old);
    fs::remove(Dir / (target + ".part"));  // the case before left one: this job's would take a fresh name
    std::vector<std::string> args = {"--yes", "-c", c.Form, "-l", c.Level, "--threads", c.Threads, "big.dsk", target};
    if (c.Verify) args.insert(args.begin(), "--verify");
    const CliRun run = test::RunCli({.Args = args,
                                     .ConfigHome = Config,
                                     .WorkDir = Dir.path(),
                                     .Signal = SIGINT,
                                     .SignalAfterReadBytes = c.ReadBeforeStop});
    if (c.Verify) {
      EXPECT_TRUE(run.OutHasLine("Not verified: the verification was stopped by the user")) << run.Out;
    }
    ExpectStoppedOverOldImage(run, form, target);
  }
}

// The trace of a save over an existing image: the file written is flushed after its last write
// and before it is renamed over the old one, and its folder is flushed after the renaming.
TEST_F(CliStoppedImageTest, AnImageReachesTheDiskBeforeItTakesItsName) {
  if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  // The order of the calls is the release program's; a sanitizer's leak check cannot run under ptrace.
  if (test::ProgramIsSanitized) GTEST_SKIP() << "the sanitizers do not run under strace";
  test::writeFile(Dir / "small.dsk", test::patternBytes(9, 3 * MiB + 512));
  for (const char* target : {"old.dsk", "old.dsk.gz"}) {
    SCOPED_TRACE(target);
    test::writeFile(Dir / target, Old);
    const fs::path trace = Dir / "trace.txt";
    const CliRun run = test::RunCli({.Args = {"--yes", "small.dsk", target},
                                     .ConfigHome = Config,
                                     .WorkDir = Dir.path(),
                                     .RunUnder = {"strace", "-f", "-y", "-qq", "-o", trace.string(), "-e",
                                                  "trace=write,pwrite64,writev,fsync,fdatasync,rename,renameat,renameat2"}});
    ASSERT_EQ(run.ExitStatus, 0) << run.Err;
    const std::string part = (Dir / target).string() + ".part";
    const std::string folder = Dir.path().string();
    std::vector<std::string> lines;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Each line starts with the process id, padded with spaces to five places ("812   write(..."
    // on a machine whose ids are still short), then the call.
    const auto call = [](const std::string& line, const std::string& name) {
      const std::size_t space = line.find(' ');
      const std::size_t at = space == std::string::npos ? std::string::npos : line.find_first_not_of(' ', space);
      return at != std::string::npos && line.compare(at, name.size() + 1, name + "(") == 0;
    };
    const auto on = [](const std::string& line, const std::string& path) { return line.find("<" + path + ">") != std::string::npos; };
    std::ptrdiff_t lastWrite = -1, flush = -1, rename = -1, folderFlush = -1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string& l = lines[i];
      if ((call(l, "write") || call(l, "pwrite64") || call(l, "writev")) && on(l, part)) lastWrite = static_cast<std::ptrdiff_t>(i);
    }
    for (std::size_t i = static_cast<std::size_t>(lastWrite + 1); i < lines.size(); ++i) {
      const std::string& l = lines[i];
      const bool isFlush = call(l, "fsync") || call(l, "fdatasync");
      if (flush < 0 && isFlush && on(l, part)) flush = static_cast<std::ptrdiff_t>(i);
      if (flush >= 0 && rename < 0 && (call(l, "rename") || call(l, "renameat") || call(l, "renameat2")) &&
          l.find(std::string(target) + ".part\"") != std::string::npos) {
        rename = static_cast<std::ptrdiff_t>(i);
      }
      if (rename >= 0 && folderFlush < 0 && isFlush && on(l, folder)) folderFlush = static_cast<std::ptrdiff_t>(i);
    }
    EXPECT_GE(lastWrite, 0) << "no write to " << part << " in the trace";
    EXPECT_GT(flush, lastWrite) << "the image was not flushed after its last write";
    EXPECT_GT(rename, flush) << "the image was not renamed after it was flushed";
    EXPECT_GT(folderFlush, rename) << "the folder was not flushed after the renaming";
    EXPECT_NE(test::readFile(Dir / target), Old);
  }
}

// A save over an existing image killed at moments spread over the whole job: the final name
// holds the old image or the whole new one, never anything in between.
TEST_F(CliStoppedImageTest, AKilledSaveLeavesTheOldImageOrTheWholeNewOne) {
  const std::string target = "old.dsk.gz";
  // Bytes read when the kill comes: during the copy, as the last block is read, and past the
  // whole source (while the image is finished and renamed, if it comes at all).
  const std::uintmax_t size = Big.size();
  for (const std::uintmax_t readBeforeKill : {size / 20, size / 3, size * 2 / 3, size - MiB, size, size + 65536}) {
    SCOPED_TRACE(readBeforeKill);
    test::writeFile(Dir / target, Old);
    const CliRun run = test::RunCli({.Args = {"--yes", "-l", "1", "big.dsk", target},
                                     .ConfigHome = Config,
                                     .WorkDir = Dir.path(),
                                     .Signal = SIGKILL,
                                     .SignalAfterReadBytes = readBeforeKill});
    EXPECT_TRUE(run.ExitStatus == 128 + SIGKILL || run.ExitStatus == 0) << run.ExitStatus << run.Err;
    const test::Bytes now = test::readFile(Dir / target);
    if (now == Old) continue;
    ASSERT_EQ(std::system(("gzip -dc '" + (Dir / target).string() + "' > '" + (Dir / "unpacked.dsk").string() + "'").c_str()), 0)
        << "the final name holds neither the old image nor a whole new one";
    EXPECT_EQ(test::readFile(Dir / "unpacked.dsk"), Big);
  }
}

}  // namespace
}  // namespace velbrook
