// The progress tick and the finish report, on job records set up by hand.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#ifdef _WIN32
#include "posix_env.h"  // setenv, unsetenv
#endif

#include "engine/job/job_controller.h"
#include "engine/job/time_left.h"
#include "recording_front_end.h"

namespace velbrook {
namespace {

// A finished disk-to-image job that each test then alters. The start time is 2024/03/07 14:00:00
// UTC and the job lasts 3725 seconds, which is 1:02:05, so it finishes at 15:02:05.
class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The report prints local time, so the zone is pinned to UTC to make the expected text
    // independent of the machine. tzset makes the C library take up the change.
    setenv("TZ", "UTC", 1);
    tzset();
    Job.Plan.SourceKind = EndpointKind::Disk;
    Job.Plan.TargetKind = EndpointKind::Stream;
    Job.Plan.SourceSize = 1000000000;
    Job.Result.StartTime = 1709820000;
    Job.Result.FinishTime = Job.Result.StartTime + 3725;
    Job.Run.Position = 1000000000;
    Job.Result.End = {JobEndReason::Completed, 1000000000, 0};
  }
  void TearDown() override {
    unsetenv("TZ");
    tzset();
  }
  CloneJob Job;
};

// 1000000000 bytes in 3725 s are about 268456 bytes a second, or 262 KB/s with units of 1024. The
// same byte count is 953.67 MB and shows as 953, so sizes are cut off, not rounded. These six
// lines are the base that the other report tests count from.
TEST_F(ReportTest, CompletedJobIntoAPlainImage) {
  EXPECT_EQ(BuildReport(Job, -1), (std::vector<std::wstring>{
                                      L"Finish Time: 2024/03/07 15:02:05",
                                      L"Average Speed: 262 KB/s",
                                      L"Duration: 1:02:05s",
                                      L"Source Bytes: 1000000000",
                                      L"Copied Bytes: 1000000000",
                                      L"Copied 953 MB in 1:02:05s",
                                  }));
}

// The two extra lines come just before the closing summary. 420000000 bytes are 400.5 MB, shown as
// 400 MB, and 42% of the 1000000000 bytes copied.
TEST_F(ReportTest, CompressedTargetAddsSizeAndRatio) {
  Job.Request.CompressImage = true;
  const auto lines = BuildReport(Job, 420000000);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[5], L"Compressed Size: 400 MB");
  EXPECT_EQ(lines[6], L"Compression Ratio: 42%");
}

// The zero duration and the zero byte count would both be divisors, so the lines that need them
// are dropped. An unknown source size keeps its line and shows "Unknown". The first call leaves
// six lines; a size of -1 also removes the compressed size, leaving five.
TEST_F(ReportTest, LinesThatCannotBeComputedAreLeftOut) {
  Job.Request.CompressImage = true;
  Job.Result.FinishTime = Job.Result.StartTime;  // a job of 0 seconds: no average speed
  Job.Run.Position = 0;                // nothing copied: no ratio
  Job.Plan.SourceSize = -1;
  const auto lines = BuildReport(Job, 20);
  EXPECT_EQ(lines, (std::vector<std::wstring>{
                       L"Finish Time: 2024/03/07 14:00:00",
                       L"Duration: 0:00:00s",
                       L"Source Bytes: Unknown",
                       L"Copied Bytes: 0",
                       L"Compressed Size: 20 bytes",
                       L"Copied 0 bytes in 0:00:00s",
                   }));
  // A target whose size could not be read: neither line, the rest stands.
  EXPECT_EQ(BuildReport(Job, -1).size(), 5u);
}

// The error code picks the wording of a failed write: ENOSPC becomes "Target full", while EIO is
// spelled out with the system's text. A failed flush is reported without an offset.
TEST_F(ReportTest, AnEarlyEndIsNamedBeforeTheSummary) {
  const struct {
    JobEnd End;
    const wchar_t* Line;
  } cases[] = {
      {{JobEndReason::Stopped, 5, 0}, L"Stopped by the user"},
      {{JobEndReason::SourceEndedEarly, 1048576, 0}, L"Source ended early at offset 1048576"},
      {{JobEndReason::SourceDamaged, 3145728, 0}, L"Source damaged or truncated at offset 3145728"},
      {{JobEndReason::TargetWriteFailed, 7340032, ENOSPC}, L"Target full at offset 7340032"},
      {{JobEndReason::TargetWriteFailed, 2097152, EIO}, L"Write failed at offset 2097152: Input/output error"},
      {{JobEndReason::FlushFailed, 0, EIO}, L"Could not finish writing the target: Input/output error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    Job.Result.End = c.End;
    const auto lines = BuildReport(Job, -1);
    // Stops the test before the index below can wrap around on a report that is too short.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], c.Line);
  }
}

// Ten blocks, 1 MiB apart, are recorded. The count names all ten, but only the first eight offsets
// are listed, ending at 7 * 1048576 = 7340032, and the rest become "and 2 more".
TEST_F(ReportTest, UnreadableBlocksAreCountedAndTheFirstListed) {
  for (int i = 0; i < 10; ++i) Job.Result.BadBlockList.push_back(std::int64_t{i} * 1048576);
  const auto lines = BuildReport(Job, -1);
  EXPECT_EQ(lines[lines.size() - 2],
            L"Unreadable blocks written as zeros: 10, at offsets 0, 1048576, 2097152, 3145728, 4194304, 5242880, "
            L"6291456, 7340032 and 2 more");
}

// Passes progress ticks to a controller that has no job running. The tests supply the clock in
// milliseconds, so nothing has to wait. The order of the members matters: Controller is built from
// FrontEnd and Settings, and Job is a reference into Controller.
class TimerTest : public ::testing::Test {
 protected:
  test::RecordingFrontEnd FrontEnd;
  test::MapSettings Settings;
  JobController Controller{FrontEnd, Settings};
  CloneJob& Job = Controller.Job();  // no start: the record stays the same
};

TEST_F(TimerTest, FirstTickShowsBytesSecondTheSpeed) {
  Job.Plan.SourceKind = EndpointKind::Disk;
  Job.Plan.TargetKind = EndpointKind::Stream;
  Job.Plan.SourceSize = 1000000000;
  Job.Run.Position = 420000000;
  FrontEnd.Tick(Controller, 10000);
  EXPECT_EQ(FrontEnd.Copied, L"400 MB");
  // A speed needs two ticks to compare, so the first one shows none.
  EXPECT_EQ(FrontEnd.Speed, L"");
  // The bar counts in hundredths of a percent: 420000000 of 1000000000 bytes is 42%, or 4200.
  EXPECT_EQ(FrontEnd.ProgressPosition, 4200);
  EXPECT_EQ(FrontEnd.Status, L"Saving Image: 42%");

  // 80000000 bytes in the 800 ms between the ticks make 100000000 bytes a second. That is 95.37
  // MB/s, shown cut off as 95.3.
  Job.Run.Position = 420000000 + 80000000;
  FrontEnd.Tick(Controller, 10800);
  EXPECT_EQ(FrontEnd.Speed, L"95.3 MB/s");  // 100,000,000 bytes a second
  EXPECT_EQ(FrontEnd.Status, L"Saving Image: 50%");

  // No time passed: the speed stays as it was.
  Job.Run.Position = 600000000;
  // The tick repeats the time 10800 although the position moved on, so a speed computed from it
  // would divide by zero.
  FrontEnd.Tick(Controller, 10800);
  EXPECT_EQ(FrontEnd.Speed, L"95.3 MB/s");
}

// 1500 of 1000 bytes is 150%. The status text says so, while the bar stops at its full range.
TEST_F(TimerTest, GrownSourceCapsTheBarButNotThePercent) {
  Job.Plan.SourceKind = EndpointKind::Stream;
  Job.Plan.TargetKind = EndpointKind::Stream;
  Job.Plan.SourceSize = 1000;
  Job.Run.Position = 1500;
  FrontEnd.Tick(Controller, 1);
  EXPECT_EQ(FrontEnd.ProgressPosition, ProgressBarRange);
  EXPECT_EQ(FrontEnd.Status, L"Converting Image: 150%");
}

// Without a total there is no fraction to show, but the copied amount still appears: 5000 / 1024 =
// 4.88 KB.
TEST_F(TimerTest, UnknownSizeLeavesBarAndStatusAlone) {
  Job.Plan.SourceSize = -1;
  Job.Run.Position = 5000;
  FrontEnd.Tick(Controller, 1);
  EXPECT_EQ(FrontEnd.Copied, L"4.88 KB");
  EXPECT_EQ(FrontEnd.ProgressPosition, -1);
  EXPECT_EQ(FrontEnd.Status, L"");
}

// A compressed source is measured by how much of its file has been decoded, whatever size the
// disk inside turns out to have; the time left follows the same measure once a few seconds
// of it exist.
TEST_F(TimerTest, CompressedSourceFollowsTheFileAndGivesTheTimeLeft) {
  Job.Plan.SourceKind = EndpointKind::Stream;
  Job.Plan.TargetKind = EndpointKind::Disk;
  Job.Plan.SourceSize = -1;
  Job.Plan.SourceFileSize = 200000;
  // 50000 of the 200000 bytes in the file are decoded, which gives 25% and a bar at 2500. Position
  // counts bytes of the unpacked disk and has no part in this fraction.
  Job.Run.SourceRead.Consumed = 50000;
  Job.Run.Position = 3000000;
  FrontEnd.Tick(Controller, 1000);
  EXPECT_EQ(FrontEnd.ProgressPosition, 2500);
  EXPECT_EQ(FrontEnd.Status, L"Writing Image: 25%");
  EXPECT_EQ(FrontEnd.TimeLeft, L"") << "too early to tell";

  Job.Run.SourceRead.Consumed = 100000;
  // That pace is 5000 bytes a second, so the remaining 100000 bytes take 20 seconds. Position has
  // not changed since the first tick, so the estimate cannot come from it.
  FrontEnd.Tick(Controller, 11000);  // 50,000 bytes of the file in 10 s, 100,000 to go
  EXPECT_EQ(FrontEnd.Status, L"Writing Image: 50%");
  EXPECT_EQ(FrontEnd.TimeLeft, L"0:00:20s left");
}

// The estimate follows the last seconds: a job that slows down says so at once, where the
// average since the start would still promise the early pace.
TEST(RecentSpeed, FollowsTheLastSecondsOnly) {
  RecentSpeed speed;
  speed.Add(0, 0);
  speed.Add(2000, 200000000);
  EXPECT_FALSE(speed.BytesPerSecond()) << "two seconds say too little";
  // Each sample lies on the same line of 100000 bytes per millisecond as the one at 2000 ms. The
  // last, at 60000 ms, stands at 6000000000 bytes, which is where the slow phase starts.
  for (std::uint64_t ms = 3000; ms <= 60000; ms += 1000) speed.Add(ms, 100000 * static_cast<std::int64_t>(ms));
  ASSERT_TRUE(speed.BytesPerSecond());
  EXPECT_DOUBLE_EQ(*speed.BytesPerSecond(), 100000000.0);  // 100 MB/s, as fast as ever
  // Then 1 MB/s: twenty seconds later only the slow pace counts.
  std::int64_t done = 6000000000;
  // The slow samples carry on from the one at 60000 ms. The exact result below holds only if every
  // sample older than that one has been dropped, since any of them would raise the speed.
  for (std::uint64_t ms = 61000; ms <= 81000; ms += 1000) speed.Add(ms, done += 1000000);
  EXPECT_DOUBLE_EQ(*speed.BytesPerSecond(), 1000000.0);
  // A count that goes back (the read-back of a target starts at 0) starts the samples again.
  speed.Add(82000, 0);
  EXPECT_FALSE(speed.BytesPerSecond());
}

// The text is the remaining bytes divided by the speed, rounded up to whole seconds: one byte left
// at 100000000 bytes a second still shows as 1 s. 64000000000 bytes at 1000000 a second are 64000
// s, or 17:46:40. Where no useful estimate exists, the text is empty.
TEST(TimeLeftText, FromSizeAndSpeed) {
  const struct {
    std::int64_t Done, Total;
    std::optional<double> Speed;
    const wchar_t* Text;
  } cases[] = {
      {0, 1000000000, 100000000.0, L"0:00:10s left"},
      {500000000, 1000000000, 100000000.0, L"0:00:05s left"},
      {999999999, 1000000000, 100000000.0, L"0:00:01s left"},  // a part of a second shows as one
      {1000000000, 1000000000, 100000000.0, L"0:00:00s left"},
      {0, 64000000000, 1000000.0, L"17:46:40s left"},        // 64 GB at 1 MB/s
      {0, 1000000000000, 10000000.0, L"27:46:40s left"},      // hours do not wrap at a day
      {0, 1000000000, std::nullopt, L""},                     // not known yet
      {0, 1000000000, 0.0, L""},                              // nothing moves
      {0, -1, 100000000.0, L""},                              // a job of unknown size
      {0, 1000000000000000, 1.0, L""},                        // beyond any sensible wait
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(TimeLeftText(c.Done, c.Total, c.Speed), c.Text);
  }
}

TEST_F(ReportTest, SkippedTrailingBytesAndAFailedChecksumAreReported) {
  Job.Plan.SourceKind = EndpointKind::Stream;
  Job.Run.SourceRead.TrailingBytes = 512;
  // Index 5 is the place right after the five lines that open the report, so the note about
  // ignored bytes comes just before the summary.
  EXPECT_EQ(BuildReport(Job, -1)[5], L"Ignored 512 bytes after the end of the compressed image");

  Job.Run.SourceRead.TrailingBytes = -1;
  // The two offsets mean different things: decoding stopped at 3000000, but the checksum line
  // names VerifiedBytes, 1048576, as the point after which the data is unconfirmed. The damage
  // text is appended to the first line after a colon.
  Job.Result.End = {JobEndReason::SourceDamaged, 3000000, 0};
  Job.Run.SourceRead.DamageText = L"incorrect data check";
  Job.Run.SourceRead.ChecksumFailed = true;
  Job.Run.SourceRead.VerifiedBytes = 1048576;
  EXPECT_EQ(EndedEarlyLines(Job),
            (std::vector<std::wstring>{
                L"Source damaged or truncated at offset 3000000: incorrect data check",
                L"The checksum failed: the bytes after offset 1048576 were not confirmed and may be wrong"}));
}

// The title depends on the pair of kinds and on their order, so swapping source and target changes
// it. The status texts in the timer tests begin with the same words.
TEST(JobTitle, ByEndpointKinds) {
  EXPECT_EQ(JobTitle(EndpointKind::Disk, EndpointKind::Disk), L"Disk Cloning");
  EXPECT_EQ(JobTitle(EndpointKind::Disk, EndpointKind::Stream), L"Saving Image");
  EXPECT_EQ(JobTitle(EndpointKind::Stream, EndpointKind::Disk), L"Writing Image");
  EXPECT_EQ(JobTitle(EndpointKind::Stream, EndpointKind::Stream), L"Converting Image");
}

// One result of reading a target back and the lines it must produce, in order. What only labels
// the case in failure messages, and empty Lines mean that the report says nothing about
// verification.
struct VerifyCase {
  const char* What;
  EndpointKind Target;
  VerifyResult Found;
  std::vector<std::wstring> Lines;
};

// Lets a case name just the values it needs. A missing offset is -1, because 0 is a real position.
// The values are passed on by position, so their order must match the fields of VerifyResult.
VerifyResult Found(VerifyOutcome outcome, std::int64_t bytes, std::int64_t differing = 0, std::int64_t first = -1,
                   std::int64_t failedAt = -1, int error = 0, const std::wstring& reason = {}) {
  return {outcome, bytes, differing, first, failedAt, error, reason};
}

// What reading back found comes right before the summary.
TEST_F(ReportTest, WhatVerificationFoundIsSaid) {
  // The size is cut off, not rounded: 8535998464 bytes are 7.9498 GB and show as 7.94. The target
  // kind decides between "disk" and "image". A read failure that also found differing blocks gives
  // two lines, the read error first, and a failure with error 0 is explained by its reason text
  // instead.
  const VerifyCase cases[] = {
      {"passed", EndpointKind::Disk, Found(VerifyOutcome::Passed, 8535998464), {L"Verified: 7.94 GB, no differences"}},
      {"one block", EndpointKind::Disk, Found(VerifyOutcome::Differs, 0, 1, 1048576),
       {L"Verify failed: 1 block differs, the first at offset 1048576"}},
      {"several blocks", EndpointKind::Disk, Found(VerifyOutcome::Differs, 0, 3, 8589934592),
       {L"Verify failed: 3 blocks differ, the first at offset 8589934592"}},
      {"unreadable disk", EndpointKind::Disk, Found(VerifyOutcome::ReadFailed, 0, 2, 4194304, 4194304, EIO),
       {L"Verify failed: could not read the disk back at offset 4194304: Input/output error",
        L"Verify failed: 2 blocks differ, the first at offset 4194304"}},
      {"damaged image", EndpointKind::Stream, Found(VerifyOutcome::ReadFailed, 0, 0, -1, 300, 0, L"invalid block type"),
       {L"Verify failed: could not read the image back at offset 300: invalid block type"}},
      {"stopped", EndpointKind::Disk, Found(VerifyOutcome::Stopped, 0),
       {L"Not verified: the verification was stopped by the user"}},
      {"pipe", EndpointKind::Stream, Found(VerifyOutcome::CannotReadBack, 0), {L"Not verified: the target cannot be read back"}},
      {"not asked", EndpointKind::Disk, Found(VerifyOutcome::NotRun, 0), {}},
  };
  for (const VerifyCase& c : cases) {
    SCOPED_TRACE(c.What);
    Job.Plan.TargetKind = c.Target;
    Job.Result.Verified = c.Found;
    EXPECT_EQ(VerifyLines(Job), c.Lines);
    std::vector<std::wstring> report = BuildReport(Job, -1);
    // The 6 is the length of the plain report for this uncompressed job.
    ASSERT_EQ(report.size(), 6 + c.Lines.size());
    // Takes the lines that end just before the summary. With three lines expected this would be
    // the range from end - 4 to end - 1; with none it is empty and must equal the empty list.
    EXPECT_EQ(std::vector<std::wstring>(report.end() - 1 - static_cast<long>(c.Lines.size()), report.end() - 1), c.Lines);
  }
}

// A disk that gave back a block written elsewhere is said to store less than it claims.
TEST_F(ReportTest, ADiskThatReturnsBlocksWrittenElsewhereIsSaidToStoreLess) {
  // The block written at offset 0 comes back at 16777216, so the addresses repeat after 16 MB, and
  // that is reported as the real capacity. The claimed size is TargetSize, 67108864 bytes or 64
  // MB. This line follows the usual count of differing blocks and does not replace it.
  Job.Plan.TargetKind = EndpointKind::Disk;
  Job.Plan.TargetSize = 67108864;
  Job.Result.Verified = Found(VerifyOutcome::Differs, 0, 16, 1048576);
  Job.Result.Verified.WrappedAt = 16777216;
  Job.Result.Verified.WrittenAt = 0;
  EXPECT_EQ(VerifyLines(Job),
            (std::vector<std::wstring>{L"Verify failed: 16 blocks differ, the first at offset 1048576",
                                       L"The disk returns at offset 16777216 what was written at offset 0: it stores "
                                       L"about 16.0 MB, not the 64.0 MB it claims"}));
}

}  // namespace
}  // namespace velbrook
