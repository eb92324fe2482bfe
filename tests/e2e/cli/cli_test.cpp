// velbrook-cli as a black box: exit statuses, the log on stdout, errors on stderr, and the
// bytes it leaves behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/blkpg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "cli_runner.h"
#include "support/faulty_disk.h"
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

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Config);
    Source = test::patternBytes(21, 3 * MiB + 4096);
    // Half zeros, so that compression has something to do.
    std::fill(Source.begin(), Source.begin() + MiB + MiB / 2, 0);
    test::writeFile(Dir / "source.dsk", Source);
  }

  CliRun Run(std::vector<std::string> args) { return test::RunCli({.Args = std::move(args), .ConfigHome = Config, .WorkDir = Dir.path()}); }

  std::string P(const char* name) const { return (Dir / name).string(); }

  // Decompresses with the standard tool.
  test::Bytes Unpack(const std::string& tool, const fs::path& file) {
    const fs::path out = Dir / "unpacked";
    EXPECT_EQ(std::system((tool + " -dc '" + file.string() + "' > '" + out.string() + "'").c_str()), 0);
    return test::readFile(out);
  }

  void StoreSettings(int compress, int type, int level) {
    fs::create_directories(Config / "Velbrook");
    std::ofstream(Config / "Velbrook" / "Velbrook.conf")
        << "[General]\nCompressImage=" << compress << "\nCompressionType=" << type << "\nCompressionLevel=" << level
        << "\n";
  }

  test::TempDir Dir;
  fs::path Config = Dir / "config";
  test::Bytes Source;
};

TEST_F(CliTest, UsageErrorsExitWith2AndHelpDocumentsTheProgram) {
  const std::vector<std::string> bad[] = {
      {}, {"only-one"}, {"a", "b", "c"}, {"--level", "0", "a", "b"}, {"-l", "10", "a", "b"},
      {"--compress", "lzma", "a", "b"}, {"--frobnicate", "a", "b"}, {"a", "b", "--level"},
      {"-yx", "a", "b"}, {"--yes=1", "a", "b"}, {"--l", "a", "b"},
  };
  for (const auto& args : bad) {
    const CliRun run = Run(args);
    EXPECT_EQ(run.ExitStatus, 2);
    // The program's own message only: one line saying what was wrong, one pointing to --help.
    EXPECT_EQ(run.Err.rfind("velbrook-cli: ", 0), 0u) << run.Err;
    EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 2) << run.Err;
    EXPECT_TRUE(run.Err.ends_with("\nTry 'velbrook-cli --help'.\n")) << run.Err;
    EXPECT_EQ(run.Out, "");
  }
  const CliRun help = Run({"--help"});
  EXPECT_EQ(help.ExitStatus, 0);
  for (const char* text : {"SOURCE TARGET", "--compress", "--level", "--yes", "--quiet", "--list-disks",
                           "every question", "replacing an existing image", "source disk removed", "129 SIGHUP",
                           "130 SIGINT", "143 SIGTERM"}) {
    EXPECT_NE(help.Out.find(text), std::string::npos) << text;
  }
  const CliRun version = Run({"--version"});
  EXPECT_EQ(version.ExitStatus, 0);
  EXPECT_EQ(version.Out.rfind("velbrook-cli ", 0), 0u);
}

TEST_F(CliTest, EveryImageFormatRoundTripsThroughTheStandardTools) {
  const struct {
    std::vector<std::string> Options;
    const char* Target;
    const char* Written;
    const char* Tool;
    const char* CompressLine;
  } cases[] = {
      {{}, "plain.dsk", "plain.dsk", "gzip -f", nullptr},
      {{}, "a.dsk.gz", "a.dsk.gz", "gzip", "Compress: Gzip, Level=1"},
      {{"-c", "bzip2", "-l", "9"}, "b", "b.dsk.bz2", "bzip2", "Compress: Bzip2, Level=9"},
      {{"--compress=zlib", "--level=6"}, "z.img", "z.img.dsk.zz", "python3 -c 'import sys,zlib;sys.stdout.buffer.write(zlib.decompress(open(sys.argv[2],\"rb\").read()))'", "Compress: Zlib, Level=6"},
      {{"--compress", "none"}, "n.dsk.gz", "n.dsk", "gzip -f", nullptr},
      {{}, "s.DSK.ZST", "s.dsk.zst", "zstd -q", "Compress: Zstd, Level=1"},
      {{"-c", "zstd", "-l", "9"}, "s9.dsk.gz", "s9.dsk.zst", "zstd -q", "Compress: Zstd, Level=9"},
      {{"-c", "xz", "-l", "6"}, "x", "x.dsk.xz", "xz", "Compress: Xz, Level=6"},
      {{"-l", "1"}, "x1.dsk.xz", "x1.dsk.xz", "xz", "Compress: Xz, Level=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Written);
    std::vector<std::string> args = c.Options;
    args.push_back("source.dsk");
    args.push_back(c.Target);
    const CliRun run = Run(args);
    ASSERT_EQ(run.ExitStatus, 0) << run.Err;
    const auto lines = run.OutLines();
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], "Source: source.dsk");
    EXPECT_EQ(lines[1], std::string("Target: ") + c.Written);
    EXPECT_EQ(lines[2].rfind(c.CompressLine ? c.CompressLine : "Start Time: ", 0), 0u);
    EXPECT_TRUE(run.OutHasLine("Copied Bytes: 3149824"));
    EXPECT_EQ(lines.back().rfind("Copied 3.00 MB in ", 0), 0u);
    EXPECT_EQ(Unpack(c.Tool, Dir / c.Written), Source);
  }
}

TEST_F(CliTest, OptionsFollowGetoptLongConventions) {
  test::writeFile(Dir / "-dash.dsk", Source);
  const struct {
    std::vector<std::string> Args;
    const char* Written;
    const char* Tool;
    const char* CompressLine;
  } cases[] = {
      {{"-ql6", "-cgzip", "source.dsk", "grouped"}, "grouped.dsk.gz", "gzip", "Compress: Gzip, Level=6"},
      {{"source.dsk", "-yq", "separate", "--level", "2", "--compress=bzip2"}, "separate.dsk.bz2", "bzip2",
       "Compress: Bzip2, Level=2"},
      {{"-q", "--", "-dash.dsk", "from-dash.dsk"}, "from-dash.dsk", "gzip -f", nullptr},
      {{"source.dsk", "--", "-to-dash.dsk"}, "-to-dash.dsk", "gzip -f", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Written);
    const CliRun run = Run(c.Args);
    ASSERT_EQ(run.ExitStatus, 0) << run.Err;
    EXPECT_EQ(run.OutLines().at(1), std::string("Target: ") + c.Written);
    if (c.CompressLine) {
      EXPECT_TRUE(run.OutHasLine(c.CompressLine)) << run.Out;
    }
    EXPECT_EQ(Unpack(c.Tool, Dir / c.Written), Source);
  }
}

TEST_F(CliTest, BlanksAroundTheTargetNameDoNotChangeTheCompression) {
  StoreSettings(1, 2, 5);  // zlib for a name without an image extension
  const struct {
    const char* Target;
    const char* Written;
    const char* Tool;
  } cases[] = {
      {"gz.dsk.gz ", "gz.dsk.gz", "gzip"},
      {" raw.dsk  ", "raw.dsk", "gzip -f"},
      {"bz.dsk.bz2\t", "bz.dsk.bz2", "bzip2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Written);
    const CliRun run = Run({"source.dsk", c.Target});
    ASSERT_EQ(run.ExitStatus, 0) << run.Err;
    EXPECT_EQ(run.OutLines().at(1), std::string("Target: ") + c.Written);
    EXPECT_EQ(Unpack(c.Tool, Dir / c.Written), Source);
  }
}

TEST_F(CliTest, AClosedStandardOutputOrErrorDoesNotStopTheJob) {
  for (const int lines : {0, 1}) {
    SCOPED_TRACE(lines);
    const fs::path target = Dir / ("piped-" + std::to_string(lines) + ".dsk.gz");
    const test::CliCall call{.Args = {"source.dsk", target.filename().string()}, .ConfigHome = Config,
                             .WorkDir = Dir.path(), .StdoutLines = lines};
    const CliRun run = test::RunCli(call);
    EXPECT_EQ(run.ExitStatus, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    EXPECT_EQ(run.Out, lines == 0 ? "" : "Source: source.dsk\n");
    EXPECT_EQ(Unpack("gzip", target), Source);
  }
  // A refused job with nowhere to say why still ends with its own status.
  const test::CliCall refused{.Args = {"missing.dsk", "out.dsk"}, .ConfigHome = Config, .WorkDir = Dir.path(),
                              .StderrClosed = true};
  EXPECT_EQ(test::RunCli(refused).ExitStatus, 1);
}

TEST_F(CliTest, StoredSettingsServeATargetWithoutExtensionAndAreNeverWritten) {
  StoreSettings(1, 2, 5);
  const auto before = test::readFile(Config / "Velbrook" / "Velbrook.conf");
  const CliRun run = Run({"source.dsk", "out"});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  EXPECT_TRUE(run.OutHasLine("Compress: Zlib, Level=5"));
  EXPECT_TRUE(fs::exists(Dir / "out.dsk.zz"));
  // A known extension chooses its own compression over the stored one.
  ASSERT_EQ(Run({"source.dsk", "plain.dsk"}).ExitStatus, 0);
  EXPECT_EQ(test::readFile(Dir / "plain.dsk"), Source);
  EXPECT_EQ(test::readFile(Config / "Velbrook" / "Velbrook.conf"), before);
  // A stored zstd (4) serves as well.
  StoreSettings(1, 4, 3);
  const CliRun zstd = Run({"source.dsk", "out"});
  ASSERT_EQ(zstd.ExitStatus, 0) << zstd.Err;
  EXPECT_TRUE(zstd.OutHasLine("Compress: Zstd, Level=3"));
  EXPECT_EQ(Unpack("zstd -q", Dir / "out.dsk.zst"), Source);
}

TEST_F(CliTest, RefusedStartsExitWith1AndSayWhy) {
  test::writeFile(Dir / "empty.dsk", test::Bytes{});
  const struct {
    std::vector<std::string> Args;
    const char* Error;
  } cases[] = {
      {{"source.dsk", "source.dsk"}, "Error: Specified source and target are the same\n"},
      {{"./source.dsk", "  source.dsk  "}, "Error: Specified source and target are the same\n"},
      {{"missing.dsk", "out.dsk"}, "Error: Source file not found\n"},
      {{"empty.dsk", "out.dsk"}, "Error: Source is zero bytes\n"},
      {{"\\\\.\\PhysicalDrive999999999", "out.dsk"}, "Error: Could not open source drive\nNo such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Error);
    const CliRun run = Run(c.Args);
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(run.Err, c.Error);
    EXPECT_EQ(run.Out, "");
  }
  // With no descriptor left for the stop signals (4) or for the finish message (5) the job
  // cannot be watched, so it does not start. (A sanitizer's runtime would fail first.)
  if (fs::exists("/usr/bin/prlimit") && !test::ProgramIsSanitized) {
    for (const int limit : {4, 5}) {
      SCOPED_TRACE(limit);
      const test::CliCall call{.Args = {"source.dsk", "out.dsk"}, .ConfigHome = Config, .WorkDir = Dir.path(),
                               .FileLimit = limit};
      const CliRun run = test::RunCli(call);
      EXPECT_EQ(run.ExitStatus, 1);
      EXPECT_EQ(run.Err, "Error: Could not start the job\nToo many open files\n");
    }
  }
  EXPECT_FALSE(fs::exists(Dir / "out.dsk"));
}

TEST_F(CliTest, DamagedCompressedSourceEndsEarly) {
  ASSERT_EQ(Run({"source.dsk", "whole.dsk.gz"}).ExitStatus, 0);
  test::Bytes gz = test::readFile(Dir / "whole.dsk.gz");
  gz.resize(gz.size() - 100);
  test::writeFile(Dir / "cut.dsk.gz", gz);
  const CliRun run = Run({"cut.dsk.gz", "back.dsk"});
  EXPECT_EQ(run.ExitStatus, 3);
  EXPECT_FALSE(fs::exists(Dir / "back.dsk"));  // an incomplete image never takes the final name
  EXPECT_TRUE(run.OutHasLine("The incomplete image is kept as back.dsk.part"));
  // Every byte decoded before the cut is kept, also those of the last, partial block.
  const test::Bytes back = test::readFile(Dir / "back.dsk.part");
  EXPECT_GT(back.size() % MiB, 0u);
  EXPECT_TRUE(std::equal(back.begin(), back.end(), Source.begin()));
  EXPECT_TRUE(run.OutHasLine("Source Bytes: Unknown"));
  EXPECT_TRUE(run.OutHasLine("Source damaged or truncated at offset " + std::to_string(back.size()) +
                             ": the file ends before the compressed data does"));
}

TEST_F(CliTest, InterruptedCompressedSaveLeavesACutImageOfTheSourcesBytes) {
  // Random data compresses slowly at bzip2 level 9: the job is still running when the signal comes.
  const test::Bytes big = test::patternBytes(5, 48 * MiB);
  test::writeFile(Dir / "big.dsk", big);
  const std::pair<int, int> cases[] = {{SIGINT, 130}, {SIGHUP, 129}, {SIGTERM, 143}};
  for (const auto& [signal, status] : cases) {
    SCOPED_TRACE(strsignal(signal));
    const fs::path target = Dir / ("cut-" + std::to_string(signal) + ".dsk.bz2");
    const test::CliCall call{.Args = {"-c", "bzip2", "-l", "9", "big.dsk", target.filename().string()},
                             .ConfigHome = Config, .WorkDir = Dir.path(), .Signal = signal,
                             .SignalAfter = target.string() + ".part",
                             .SignalAfterBytes = 100000};
    const CliRun run = test::RunCli(call);
    EXPECT_EQ(run.ExitStatus, status) << run.Err;
    EXPECT_TRUE(run.OutHasLine("Stopped by the user"));
    EXPECT_EQ(run.OutLines().back().rfind("Copied ", 0), 0u);
    // The stream is cut: bzip2 finds it incomplete, and what it decodes of it is the source's.
    const fs::path unpacked = Dir / "unpacked";
    EXPECT_NE(std::system(("bzip2 -dc '" + target.string() + ".part' > '" + unpacked.string() + "' 2>/dev/null").c_str()), 0);
    const test::Bytes bytes = test::readFile(unpacked);
    EXPECT_GT(bytes.size(), 0u);
    EXPECT_LT(bytes.size(), big.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), big.begin()));
  }
}

class CliDiskTest : public CliTest {
 protected:
  void SetUp() override {
    VELBROOK_SKIP_UNLESS_LOOP_DEVICES();
    CliTest::SetUp();
  }
  static std::string DrivePath(const test::LoopDevice& loop) {
    return "\\\\.\\PhysicalDrive" + std::to_string(loop.diskSequence());
  }
};

TEST_F(CliDiskTest, WritingSavingAndCloningDisks) {
  test::writeFile(Dir / "a.img", test::Bytes(4 * MiB, 0));
  test::writeFile(Dir / "b.img", test::Bytes(4 * MiB, 0));
  test::LoopDevice a(Dir / "a.img"), b(Dir / "b.img");

  const CliRun write = Run({"source.dsk", DrivePath(a)});
  ASSERT_EQ(write.ExitStatus, 0) << write.Err;
  EXPECT_EQ(write.OutLines().at(1), "Target: " + DrivePath(a));
  EXPECT_EQ(test::readRange(a.path(), 0, Source.size()), Source);

  const CliRun clone = Run({a.path().string(), DrivePath(b)});
  ASSERT_EQ(clone.ExitStatus, 0) << clone.Err;
  EXPECT_EQ(test::readFile(b.path()), test::readFile(a.path()));

  const CliRun save = Run({DrivePath(b), "saved.dsk.gz"});
  ASSERT_EQ(save.ExitStatus, 0) << save.Err;
  EXPECT_TRUE(save.OutHasLine("Source Bytes: 4194304"));
  EXPECT_EQ(Unpack("gzip", Dir / "saved.dsk.gz"), test::readFile(a.path()));
}

// The fields of the --list-disks line that names the disk at `node`; none when no line does.
std::vector<std::string> ListedFields(const CliRun& list, const fs::path& node) {
  std::vector<std::string> found;
  for (const std::string& line : list.OutLines()) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
    EXPECT_EQ(fields.size(), 6u) << line;
    if (fields.size() > 3 && fields[3] == node.string()) found = fields;
  }
  return found;
}

TEST_F(CliDiskTest, ListedDiskPathsOpenTheListedDisk) {
  test::writeFile(Dir / "listed.img", test::patternBytes(8, 3 * MiB));
  test::LoopDevice loop(Dir / "listed.img");
  const CliRun list = Run({"--list-disks"});
  ASSERT_EQ(list.ExitStatus, 0) << list.Err;
  const std::vector<std::string> fields = ListedFields(list, loop.path());
  ASSERT_EQ(fields.size(), 6u) << list.Out;
  EXPECT_EQ(fields[0], DrivePath(loop));
  EXPECT_EQ(fields[2], std::to_string(3 * MiB));
  EXPECT_EQ(fields[4], "fixed");
  EXPECT_EQ(fields[5], "-");
  ASSERT_EQ(Run({fields[0], "listed-copy.dsk"}).ExitStatus, 0);
  EXPECT_EQ(test::readFile(Dir / "listed-copy.dsk"), test::patternBytes(8, 3 * MiB));
}

TEST_F(CliDiskTest, AListedDiskInUseNamesWhereItIsMounted) {
  VELBROOK_SKIP_UNLESS_PARTITIONS();
  test::writeFile(Dir / "mounted.img", test::Bytes(16 * MiB, 0));
  // A tab in the mount point must not split the line.
  fs::create_directory(Dir / "mounted\there");
  test::LoopDevice loop(Dir / "mounted.img");
  test::MountedPartition partition(loop, Dir / "mounted\there");
  const CliRun list = Run({"--list-disks"});
  ASSERT_EQ(list.ExitStatus, 0) << list.Err;
  const std::vector<std::string> fields = ListedFields(list, loop.path());
  ASSERT_EQ(fields.size(), 6u) << list.Out;
  EXPECT_EQ(fields[4], "fixed");
  EXPECT_EQ(fields[5], (Dir / "mounted here").string());
}

TEST_F(CliDiskTest, WithoutTheRightsToOpenDisksTheReasonIsShown) {
  if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv is not installed";
  test::writeFile(Dir / "guarded.img", test::Bytes(2 * MiB, 0));
  test::LoopDevice loop(Dir / "guarded.img");
  fs::permissions(Dir.path(), fs::perms::all);  // the unprivileged user must reach the image
  fs::permissions(Dir / "source.dsk", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(Config, fs::perms::all);
  const struct {
    std::vector<std::string> Args;
    const char* Error;
  } cases[] = {
      {{loop.path().string(), "out.dsk"}, "Error: Could not open source drive\nPermission denied\n"},
      {{Dir.path().string() + "/source.dsk", DrivePath(loop)}, "Error: Could not open target drive\nPermission denied\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Error);
    const test::CliCall call{.Args = c.Args, .ConfigHome = Config, .WorkDir = "/", .Unprivileged = true};
    const CliRun run = test::RunCli(call);
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(run.Err, c.Error);
  }
}

TEST_F(CliDiskTest, TargetDiskChecks) {
  test::writeFile(Dir / "used.img", test::patternBytes(3, 4 * MiB));  // a first sector that is not empty
  test::writeFile(Dir / "small.img", test::Bytes(2 * MiB, 0));
  test::LoopDevice used(Dir / "used.img"), small(Dir / "small.img");

  const CliRun refused = Run({"source.dsk", DrivePath(used)});
  EXPECT_EQ(refused.ExitStatus, 1);
  // Without a terminal to ask on: the refusal as ever, after the question it could not ask.
  EXPECT_TRUE(refused.Err.ends_with(
      "\nNo terminal to ask on, so the answer is No; pass --overwrite-partitioned to write over it.\n"
      "Error: First sector of the target drive must be empty. The whole sector must be zero ('wipefs -a' leaves "
      "the protective MBR in place); 'dd if=/dev/zero of=" + used.path().string() +
      " bs=1M count=1' erases it, and with it the partition table.\n")) << refused.Err;

  const CliRun same = Run({used.path().string(), DrivePath(used)});
  EXPECT_EQ(same.ExitStatus, 1);
  EXPECT_EQ(same.Err, "Error: Specified source and target are the same\n");

  // No terminal to ask on: the answer is Cancel, and nothing is written.
  const CliRun asked = Run({"source.dsk", DrivePath(small)});
  EXPECT_EQ(asked.ExitStatus, 1);
  EXPECT_NE(asked.Err.find("Source larger than target drive. Continue anyway?"), std::string::npos);
  EXPECT_NE(asked.Err.find("--yes"), std::string::npos);
  EXPECT_EQ(test::readFile(Dir / "small.img"), test::Bytes(2 * MiB, 0));

  // Asked on a terminal, each stop signal ends the program at the question, before anything is written.
  for (const int signal : {SIGINT, SIGHUP, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    const test::CliCall call{.Args = {"source.dsk", DrivePath(small)}, .ConfigHome = Config, .WorkDir = Dir.path(),
                             .Signal = signal, .SignalWhenErrSays = "[y/N] ", .Terminal = true};
    const CliRun atQuestion = test::RunCli(call);
    EXPECT_EQ(atQuestion.ExitStatus, 128 + signal) << atQuestion.Err;
    EXPECT_NE(atQuestion.Err.find("Continue anyway? [y/N] "), std::string::npos);
    EXPECT_EQ(test::readFile(Dir / "small.img"), test::Bytes(2 * MiB, 0));
  }

  const CliRun full = Run({"--yes", "source.dsk", DrivePath(small)});
  EXPECT_EQ(full.ExitStatus, 3);
  EXPECT_TRUE(full.OutHasLine("Copied Bytes: 2097152"));
  EXPECT_TRUE(full.OutHasLine("Target full at offset 2097152"));
  EXPECT_EQ(test::readFile(small.path()), test::Bytes(Source.begin(), Source.begin() + 2 * MiB));
}

// Partition 1 (1 MiB to the end) on a 4 MiB loop device, added the way a partitioning tool
// tells the kernel, with its node under /dev; removed again at the end.
class AddedPartition {
 public:
  explicit AddedPartition(const test::LoopDevice& disk) : Disk(disk.path()) {
    // A loop device without partition scanning keeps such a partition after it is detached,
    // so one left by an earlier attachment of the same device goes first.
    (void)Call(BLKPG_DEL_PARTITION);
    Error = Call(BLKPG_ADD_PARTITION);
    if (Error != 0) return;
    const std::string name = Disk.filename().string() + "p1";
    Node = "/dev/" + name;
    // Without a device manager running (containers, CI) nobody makes the node: make it here.
    if (!fs::exists(Node)) {
      unsigned major = 0, minor = 0;
      char colon = 0;
      std::ifstream("/sys/block/" + Disk.filename().string() + "/" + name + "/dev") >> major >> colon >> minor;
      if (mknod(Node.c_str(), S_IFBLK | 0600, makedev(major, minor)) != 0) Error = errno;
      MadeNode = Error == 0;
    }
  }
  ~AddedPartition() { (void)Remove(); }
  AddedPartition(const AddedPartition&) = delete;
  AddedPartition& operator=(const AddedPartition&) = delete;

  // 0 once the partition is gone again, else the errno.
  int Remove() {
    if (MadeNode) fs::remove(Node);
    MadeNode = false;
    if (Removed) return 0;
    Removed = true;
    return Call(BLKPG_DEL_PARTITION);
  }

  int Error = 0;  // 0 when the partition and its node are there
  fs::path Node;

 private:
  int Call(int op) const {
    const int fd = open(Disk.c_str(), O_RDONLY | O_CLOEXEC);
    blkpg_partition part{};
    part.start = MiB;
    part.length = 3 * MiB;
    part.pno = 1;
    blkpg_ioctl_arg arg{};
    arg.op = op;
    arg.datalen = sizeof part;
    arg.data = &part;
    const int result = fd >= 0 ? ioctl(fd, BLKPG, &arg) : -1;
    const int error = errno;
    if (fd >= 0) close(fd);
    return result == 0 ? 0 : error;
  }

  fs::path Disk;
  bool MadeNode = false;
  bool Removed = false;
};

TEST_F(CliDiskTest, ADiskAndItsOwnPartitionAreTheSameData) {
  test::writeFile(Dir / "parted.img", test::Bytes(4 * MiB, 0));
  test::writeFile(Dir / "blank.img", test::Bytes(4 * MiB, 0));
  test::LoopDevice disk(Dir / "parted.img");
  test::LoopDevice blank(Dir / "blank.img");
  AddedPartition partition(disk);
  ASSERT_EQ(partition.Error, 0);

  const std::pair<std::string, std::string> cases[] = {
      {partition.Node.string(), DrivePath(disk)},  // a partition onto its own disk
      {DrivePath(disk), partition.Node.string()},  // a disk onto one of its partitions
      {DrivePath(blank), blank.path().string()},   // a disk number and its device node
  };
  for (const auto& [source, target] : cases) {
    SCOPED_TRACE(source + " -> " + target);
    const CliRun run = Run({"--yes", source, target});
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(run.Err, "Error: Specified source and target are the same\n");
  }
  EXPECT_EQ(partition.Remove(), 0);
}

// A loop device holds its backing file's data: copying one onto the other would destroy it.
TEST_F(CliDiskTest, ALoopDeviceAndItsBackingFileAreTheSameData) {
  // An empty first sector, so that nothing but this rule stops a copy onto the device.
  test::Bytes content = test::patternBytes(9, 4 * MiB);
  std::fill(content.begin(), content.begin() + 512, 0);
  test::writeFile(Dir / "backing.dsk", content);
  test::LoopDevice loop(Dir / "backing.dsk");
  AddedPartition partition(loop);
  ASSERT_EQ(partition.Error, 0);
  fs::create_symlink(Dir / "backing.dsk", Dir / "link.dsk");

  const std::string device = loop.path().string();
  const std::pair<std::string, std::string> cases[] = {
      {device, "backing.dsk"},                   // the device onto its file
      {"backing.dsk", device},                   // the file onto its device
      {DrivePath(loop), P("backing.dsk")},       // the device by its disk number
      {"link.dsk", DrivePath(loop)},             // the file through a link
      {partition.Node.string(), "backing.dsk"},  // a partition of the device onto the file
      {"backing.dsk", partition.Node.string()},  // the file onto a partition of the device
  };
  for (const auto& [source, target] : cases) {
    SCOPED_TRACE(source + " -> " + target);
    const CliRun run = Run({"--yes", source, target});
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(run.Err, "Error: Specified source and target are the same\n");
    EXPECT_EQ(test::readFile(Dir / "backing.dsk"), content);
  }
  // A user who may not open the device is still told, from the file name the kernel gives.
  if (fs::exists("/usr/bin/setpriv")) {
    fs::permissions(Dir.path(), fs::perms::all);
    fs::permissions(Dir / "backing.dsk", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(Config, fs::perms::all);
    const CliRun run = test::RunCli({.Args = {(Dir / "backing.dsk").string(), device},
                                     .ConfigHome = Config, .WorkDir = "/", .Unprivileged = true});
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(run.Err, "Error: Specified source and target are the same\n");
  }
  EXPECT_EQ(partition.Remove(), 0);
}

// A block device reached under another spelling is still a disk: the first-sector rule
// applies, and no image file is made beside the link or under /dev.
TEST_F(CliDiskTest, ADiskUnderAnotherSpellingGetsEveryDiskRule) {
  // A disk with a partition table in its first sector.
  test::Bytes content(4 * MiB, 0);
  const std::uint8_t entry[16] = {0x00, 0x20, 0x21, 0x00, 0x83, 0x41, 0x04, 0x00, 0x00, 0x08, 0, 0, 0x00, 0x18, 0, 0};
  std::copy(std::begin(entry), std::end(entry), content.begin() + 446);
  content[510] = 0x55;
  content[511] = 0xAA;
  test::writeFile(Dir / "parted.img", content);
  test::LoopDevice loop(Dir / "parted.img");
  fs::create_symlink(loop.path(), Dir / "card");
  const std::string name = loop.path().filename().string();

  for (const std::string& target : {P("card"), std::string("card"), "/" + loop.path().string(), "/dev/./" + name}) {
    SCOPED_TRACE(target);
    const CliRun run = Run({"--yes", "source.dsk", target});
    EXPECT_EQ(run.ExitStatus, 1);
    // The question and the advice name the device itself, whatever the spelling.
    EXPECT_NE(run.Err.find(" (" + loop.path().string() + ") is not empty: "), std::string::npos) << run.Err;
    EXPECT_TRUE(run.Err.ends_with("Error: First sector of the target drive must be empty. The whole sector must be "
                                  "zero ('wipefs -a' leaves the protective MBR in place); 'dd if=/dev/zero of=" +
                                  loop.path().string() + " bs=1M count=1' erases it, and with it the partition table.\n"))
        << run.Err;
    EXPECT_EQ(run.Out, "");
  }
  EXPECT_TRUE(fs::is_symlink(Dir / "card"));
  EXPECT_FALSE(fs::exists(Dir / "card.dsk"));
  EXPECT_FALSE(fs::exists("/dev/" + name + ".dsk"));
  EXPECT_EQ(test::readFile(Dir / "parted.img"), content);
}

TEST_F(CliDiskTest, BadSectorsAreReportedAndExitWith4) {
  VELBROOK_SKIP_UNLESS_FAULTY_DISKS();
  test::writeFile(Dir / "backing.img", Source);
  test::FaultyDisk disk(Dir / "backing.img", {{2 * MiB + 512, 512}});
  const CliRun run = Run({disk.devicePath().string(), "rescued.dsk"});
  EXPECT_EQ(run.ExitStatus, 4) << run.Err;
  EXPECT_TRUE(run.OutHasLine("Unreadable blocks written as zeros: 1, at offsets 2097152"));
  test::Bytes expected = Source;
  std::fill(expected.begin() + 2 * MiB, expected.begin() + 3 * MiB, 0);
  EXPECT_EQ(test::readFile(Dir / "rescued.dsk"), expected);
}

}  // namespace
}  // namespace velbrook
