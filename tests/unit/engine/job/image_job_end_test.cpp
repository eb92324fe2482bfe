// How a job leaves its target: stopped part-way, converted from one form into another,
// replacing an old file, under a non-ASCII name, and on a file system that runs full.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include "engine/base/text_encoding.h"
#include "engine/formats/image_paths.h"
#include "image_fixture.h"
#include "engine/job/endpoint_opening.h"

namespace velbrook::test {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The file name of an image of this form.
std::string Extension(CompressionKind kind) { return Utf8FromWide(ImageExtensionFor(true, kind)); }

Bytes Prefix(const Bytes& bytes, std::int64_t n) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

// ---------------------------------------------------------------------------------------------
// A job stopped part-way. The source is a FIFO that the test feeds, so the test knows which
// block the worker is in when the stop comes.

struct StopCase {
  CompressionKind Target;
  bool MoreAfterStop;  // one more block arrives after the stop, while the worker waits for it
};

class StoppedJob : public ::testing::TestWithParam<StopCase> {
 protected:
  void SetUp() override {
    std::signal(SIGPIPE, SIG_IGN);  // a reader that is gone must fail the feeder's write, not kill the run
    ASSERT_EQ(::mkfifo((Dir / "feed.dsk").c_str(), 0600), 0) << std::strerror(errno);
  }

  // Writes all of `bytes` into the FIFO, or stops at the first failure.
  static bool Feed(int fd, const char* bytes, std::size_t n) {
    while (n > 0) {
      const ssize_t w = ::write(fd, bytes, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      bytes += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  }

  static bool WaitForPosition(CloneJob& job, std::int64_t position) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (job.Run.Position.load() < position) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }

  TempDir Dir;
};

TEST_P(StoppedJob, LeavesACutImageOfTheBlocksCopied) {
  const StopCase param = GetParam();
  const Bytes data = MixedBytes(5 * MiB, 21);
  const fs::path target = Dir / ("stopped" + Extension(param.Target));

  // Opening a FIFO waits for the other end, so the feeder opens its end on a thread of its own.
  std::atomic<int> writeEnd{-1};
  std::thread opener([&] { writeEnd = ::open((Dir / "feed.dsk").c_str(), O_WRONLY); });
  ImageJob job(Dir / "feed.dsk", target, {param.Target, 6});
  const ::testing::AssertionResult opened = job.Open();
  opener.join();
  ASSERT_TRUE(opened);
  ASSERT_GE(writeEnd.load(), 0) << std::strerror(errno);
  const int fd = writeEnd.load();

  job.Start();
  bool fed = Feed(fd, asChars(data), 3 * MiB);
  const bool reached = fed && WaitForPosition(job.Job(), 3 * MiB);
  job.Job().Run.StopRequested = true;
  // The worker now waits in the read of the fourth block: either that block arrives (it is
  // still copied, then the stop takes effect), or the source ends.
  if (reached && param.MoreAfterStop) fed = Feed(fd, asChars(data) + 3 * MiB, MiB);
  ::close(fd);
  const JobOutcome outcome = job.Finish();
  ASSERT_TRUE(fed);
  ASSERT_TRUE(reached) << "the worker did not copy the first three blocks";
  ASSERT_TRUE(outcome.Ended);

  const std::int64_t expected = param.MoreAfterStop ? 4 * MiB : 3 * MiB;
  EXPECT_EQ(outcome.Position, expected);
  if (param.MoreAfterStop) {
    EXPECT_EQ(outcome.End.Reason, JobEndReason::Stopped);
  } else {
    // The read under way when the stop came found the end of the source.
    EXPECT_TRUE(outcome.End.Reason == JobEndReason::Stopped || outcome.End.Reason == JobEndReason::Completed)
        << "reason " << ::testing::PrintToString(outcome.End.Reason);
  }
  if (outcome.End.Reason == JobEndReason::Completed || param.Target == CompressionKind::None) {
    ASSERT_TRUE(DecompressWithTool(param.Target, target, Dir / "back.dsk"));
    EXPECT_TRUE(SameBytes(Prefix(data, expected), readFile(Dir / "back.dsk")));
    return;
  }
  // A stopped job's compressed image is cut: the tool finds it incomplete, and the program
  // reads back every byte it holds, all of them the source's, then reports the damage.
  EXPECT_FALSE(DecompressWithTool(param.Target, target, Dir / "tool.dsk")) << "a stopped job left a finished stream";
  ImageJob back(target, Dir / "back.dsk");
  const JobOutcome read = back.Run();
  ASSERT_TRUE(read.Ended);
  EXPECT_EQ(read.End.Reason, JobEndReason::SourceDamaged);
  const Bytes decoded = readFile(Dir / "back.dsk");
  EXPECT_EQ(static_cast<std::int64_t>(decoded.size()), read.Position);
  ASSERT_LE(read.Position, expected);
  EXPECT_TRUE(SameBytes(Prefix(data, read.Position), decoded));
}

INSTANTIATE_TEST_SUITE_P(
    EachForm, StoppedJob,
    ::testing::Values(StopCase{CompressionKind::Gzip, false}, StopCase{CompressionKind::Bzip2, false},
                      StopCase{CompressionKind::Zlib, false}, StopCase{CompressionKind::None, false},
                      StopCase{CompressionKind::Zstd, false}, StopCase{CompressionKind::Xz, false},
                      StopCase{CompressionKind::Gzip, true}, StopCase{CompressionKind::Bzip2, true},
                      StopCase{CompressionKind::Zstd, true}, StopCase{CompressionKind::Xz, true}),
    [](const ::testing::TestParamInfo<StopCase>& info) {
      return KindName(info.param.Target) + (info.param.MoreAfterStop ? "_blockAfterStop" : "_sourceEndsAfterStop");
    });

// ---------------------------------------------------------------------------------------------
// Converting, replacing, naming.

class ImageFiles : public ::testing::Test {
 protected:
  TempDir Dir;
};

TEST_F(ImageFiles, ConvertingBetweenFormsKeepsTheBytes) {
  const Bytes data = MixedBytes(2 * MiB + 4097, 22);
  writeFile(Dir / "disk.dsk", data);
  CopyImage(Dir / "disk.dsk", Dir / "a.dsk.gz", {CompressionKind::Gzip, 6});
  ASSERT_FALSE(HasFatalFailure());
  // gzip -> bzip2 -> zlib -> zstd -> xz -> gzip, each read by the program and checked by the
  // standard tool.
  const struct {
    fs::path From;
    fs::path To;
    CompressionKind Kind;
  } steps[] = {
      {Dir / "a.dsk.gz", Dir / "b.dsk.bz2", CompressionKind::Bzip2},
      {Dir / "b.dsk.bz2", Dir / "c.dsk.zz", CompressionKind::Zlib},
      {Dir / "c.dsk.zz", Dir / "d.dsk.zst", CompressionKind::Zstd},
      {Dir / "d.dsk.zst", Dir / "e.dsk.xz", CompressionKind::Xz},
      {Dir / "e.dsk.xz", Dir / "f.dsk.gz", CompressionKind::Gzip},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.From.filename().string() + " -> " + step.To.filename().string());
    ImageJob job(step.From, step.To, {step.Kind, 9});
    const JobOutcome outcome = job.Run();
    ASSERT_TRUE(outcome.Ended);
    EXPECT_EQ(outcome.End.Reason, JobEndReason::Completed);
    EXPECT_EQ(outcome.Position, static_cast<std::int64_t>(data.size()));
    ASSERT_TRUE(DecompressWithTool(step.Kind, step.To, Dir / "back.dsk"));
    EXPECT_TRUE(SameBytes(data, readFile(Dir / "back.dsk")));
  }
}

TEST_F(ImageFiles, AnOldTargetIsCutToNothingWhenTheStartIsAbandoned) {
  writeFile(Dir / "disk.dsk", MixedBytes(100000, 23));
  for (const CompressionKind kind : {CompressionKind::None, CompressionKind::Gzip, CompressionKind::Bzip2,
                                     CompressionKind::Zlib, CompressionKind::Zstd, CompressionKind::Xz}) {
    SCOPED_TRACE(KindName(kind));
    const fs::path target = Dir / ("old" + Extension(kind));
    writeFile(target, MixedBytes(3 * MiB, 24));
    ImageJob job(Dir / "disk.dsk", target, {kind, 9});
    ASSERT_TRUE(job.Open());
    EXPECT_EQ(fs::file_size(target), 0U) << "opening the target cuts it";
    AbandonEndpoints(job.Job());
    EXPECT_EQ(fs::file_size(target), 0U) << "a compressor that got no data writes nothing";
    EXPECT_EQ(job.Job().Run.Source, nullptr);
    EXPECT_EQ(job.Job().Run.Target, nullptr);
    EXPECT_FALSE(openInThisProcess(Dir / "disk.dsk"));
    EXPECT_FALSE(openInThisProcess(target));
  }
}

TEST_F(ImageFiles, AnOldTargetIsReplacedByTheNewImage) {
  const Bytes data = MixedBytes(MiB + 10, 25);
  writeFile(Dir / "disk.dsk", data);
  writeFile(Dir / "old.dsk", RandomBytes(3 * MiB, 26));  // longer than the new content
  CopyImage(Dir / "disk.dsk", Dir / "old.dsk", {});
  EXPECT_TRUE(SameBytes(data, readFile(Dir / "old.dsk")));
}

TEST_F(ImageFiles, NonAsciiNamesWorkEndToEnd) {
  const Bytes data = MixedBytes(MiB + 333, 27);
  // The names as UTF-8 bytes, written without the program's own text conversion.
  const fs::path plain = Dir / "Übung.dsk";
  const fs::path packed = Dir / "磁盘.dsk.gz";
  const fs::path back = Dir / "Bilder" / "Übung zurück.dsk";
  fs::create_directory(Dir / "Bilder");
  writeFile(plain, data);
  CopyImage(plain, packed, {CompressionKind::Gzip, 6});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(fs::exists(packed));
  CopyImage(packed, back, {});
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(SameBytes(data, readFile(back)));
}

// ---------------------------------------------------------------------------------------------
// A target on a file system that runs full.

struct FullCase {
  CompressionKind Kind;
  int Level;
  std::int64_t Size;  // of the random source
  // The disk fills while blocks are still coming. A threaded compressor holds a chunk of work
  // per thread (megabytes) before its first output, and then takes input as fast as it gives
  // output: the source must be several chunks long for the disk to fill before its end. With
  // less than one chunk the disk fills only as the image is ended, after every block was taken.
  bool FullBeforeTheEnd;
};

class FullTarget : public ::testing::TestWithParam<FullCase> {
 protected:
  void SetUp() override {
    fs::create_directory(Dir / "small");
    if (::mount("tmpfs", Small().c_str(), "tmpfs", 0, "size=1m") != 0) {
      GTEST_SKIP() << "cannot mount a 1 MiB tmpfs (needs root): " << std::strerror(errno);
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount2(Small().c_str(), MNT_DETACH);
  }

  [[nodiscard]] fs::path Small() const { return Dir / "small"; }
  // Gives the file system room again, so that a worker stuck on it can end.
  bool Grow() { return ::mount("tmpfs", Small().c_str(), "tmpfs", MS_REMOUNT, "size=64m") == 0; }

  TempDir Dir;

 private:
  bool mounted_ = false;
};

TEST_P(FullTarget, EndsTheJobWithTheNoSpaceError) {
  const FullCase param = GetParam();
  const CompressionKind kind = param.Kind;
  const Bytes data = RandomBytes(static_cast<std::size_t>(param.Size), 28);  // random: a compressed image is no smaller
  writeFile(Dir / "disk.dsk", data);
  const fs::path target = Small() / ("full" + Extension(kind));
  ImageJob job(Dir / "disk.dsk", target, {kind, param.Level});
  // A healthy job gets here in seconds (xz on random bytes on a busy machine being the slowest);
  // the limit only tells a worker that hangs from one that ends.
  JobOutcome outcome = job.Run(30s);
  if (!outcome.Ended) {
    // The failure is recorded; free the worker so that it does not outlive the test.
    ASSERT_TRUE(Grow()) << std::strerror(errno);
    outcome = job.Finish(60s);
    ASSERT_TRUE(outcome.Ended) << "the worker stays stuck even with space again";
    return;
  }
  EXPECT_TRUE(outcome.End.Reason == JobEndReason::TargetWriteFailed ||
              outcome.End.Reason == JobEndReason::FlushFailed)
      << "reason " << ::testing::PrintToString(outcome.End.Reason);
  EXPECT_EQ(outcome.End.Error, velbrook::SystemError(ENOSPC)) << std::strerror(outcome.End.Error.Code);
  if (param.FullBeforeTheEnd) {
    EXPECT_LT(outcome.Position, static_cast<std::int64_t>(data.size()));
  } else {
    EXPECT_EQ(outcome.End.Reason, JobEndReason::FlushFailed);
  }
  if (kind == CompressionKind::None) {
    const auto held = static_cast<std::int64_t>(fs::file_size(target));
    EXPECT_LE(outcome.Position, held) << "only bytes that reached the file count as copied";
    EXPECT_TRUE(SameBytes(Prefix(data, held), readFile(target)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    EachForm, FullTarget,
    ::testing::Values(FullCase{CompressionKind::None, 6, 3 * MiB, true}, FullCase{CompressionKind::Gzip, 6, 3 * MiB, true},
                      FullCase{CompressionKind::Bzip2, 6, 16 * MiB, true}, FullCase{CompressionKind::Zlib, 6, 3 * MiB, true},
                      FullCase{CompressionKind::Zstd, 1, 16 * MiB, true}, FullCase{CompressionKind::Xz, 1, 16 * MiB, true},
                      FullCase{CompressionKind::Zstd, 6, 3 * MiB, false}, FullCase{CompressionKind::Xz, 6, 3 * MiB, false}),
    [](const ::testing::TestParamInfo<FullCase>& info) {
      return KindName(info.param.Kind) + (info.param.FullBeforeTheEnd ? "" : "_fullAtTheEnd");
    });

}  // namespace
}  // namespace velbrook::test
