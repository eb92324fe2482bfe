// The copy worker between real block devices and files: exact copies, unreadable blocks as
// zeros, a target too small, stop requests, a disk target's first block written last, and a
// source disk that goes away.
#include <gtest/gtest.h>

#include <boost/iostreams/filter/gzip.hpp>
#include <boost/iostreams/filtering_stream.hpp>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

#include "engine/job/copy_worker.h"
#include "engine/job/endpoint_opening.h"
#include "engine/job/endpoints/disk_source.h"
#include "engine/job/endpoints/disk_target.h"
#include "engine/job/job_controller.h"
#include "engine/system/raw_disk.h"
#include "support/faulty_disk.h"
#include "support/file_helpers.h"
#include "support/loop_device.h"
#include "support/machine_support.h"
#include "support/temp_dir.h"
#include "engine/base/text_encoding.h"

namespace velbrook {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
constexpr std::int64_t MiB = 1048576;

bool AllZero(const test::Bytes& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](auto b) { return b == 0; });
}

// Waits until the job has written something (or has ended); false after a minute without.
bool WaitForProgress(const CloneJob& job, const std::atomic<bool>& posted) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (job.Run.Position.load() == 0 && !posted) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Opens the endpoints as the start would, runs the worker on this thread, and checks that it
// left nothing open and posted its message.
class WorkerTest : public ::testing::Test {
 protected:
  void SetUp() override { VELBROOK_SKIP_UNLESS_LOOP_DEVICES(); }

  // `measuredSize`: the size the start measured, when the disk has changed since.
  void DiskSource(const fs::path& device, std::optional<std::int64_t> measuredSize = std::nullopt) {
    Job().Plan.SourceKind = EndpointKind::Disk;
    Job().Request.SourcePath = WideFromUtf8(device.string());
    DiskOpenResult opened = OpenDisk(Job().Request.SourcePath, DiskRole::Source);
    ASSERT_TRUE(opened.Handle.Valid()) << opened.Error;
    Job().Plan.SourceSize = measuredSize.value_or(QueryDiskSize(opened.Handle).Size);
    Job().Run.Source = std::make_unique<velbrook::DiskSource>(opened.Handle, Job().Plan.SourceSize);
  }
  void DiskTarget(const fs::path& device) {
    Job().Plan.TargetKind = EndpointKind::Disk;
    Job().Request.TargetPath = WideFromUtf8(device.string());
    DiskOpenResult opened = OpenDisk(Job().Request.TargetPath, DiskRole::Target);
    ASSERT_TRUE(opened.Handle.Valid()) << opened.Error;
    Job().Plan.TargetSize = QueryDiskSize(opened.Handle).Size;  // as the start measures it
    Job().Run.Target = std::make_unique<velbrook::DiskTarget>(opened.Handle);
  }
  void FileTarget(const fs::path& file) {
    Job().Plan.TargetKind = EndpointKind::Stream;
    Job().Request.TargetPath = WideFromUtf8(file.string());
    ASSERT_TRUE(OpenTargetImage(Job()).Ok());
  }
  // A new job onto a zeroed loop device of `size` over target.img, or onto the image `file`.
  // The device, when there is one, lives in `target` for the length of the job.
  void NewJobOnto(bool toDisk, std::size_t size, const char* file, std::optional<test::LoopDevice>& target) {
    NewJob();
    target.reset();
    if (!toDisk) return FileTarget(Dir / file);
    test::writeFile(Dir / "target.img", test::Bytes(size, 0));
    target.emplace(Dir / "target.img");
    DiskTarget(target->path());
  }
  void Run() {
    bool posted = false;
    CopyWorker(Job(), [&] { posted = true; });
    EXPECT_TRUE(posted);
    EXPECT_TRUE(Job().Run.StopRequested);
    // Both ends are let go of: the source is released, and the next job can take the target
    // (a disk exclusively, a file as its own).
    EXPECT_EQ(Job().Run.Source, nullptr);
    if (Job().Plan.TargetKind == EndpointKind::Disk) {
      DiskOpenResult again = OpenDisk(Job().Request.TargetPath, DiskRole::Target);
      EXPECT_TRUE(again.Handle.Valid()) << again.Error;
      EXPECT_FALSE(CloseDisk(again.Handle));
    } else {
      EXPECT_FALSE(test::openInThisProcess(NativePath(Job().Request.TargetPath)));
    }
    EXPECT_GT(Job().Result.FinishTime, 0);
  }

  // The record cannot be copied or assigned (it holds streams): a case that runs several jobs
  // takes a new one for each.
  void NewJob() { Record = std::make_unique<CloneJob>(); }
  CloneJob& Job() { return *Record; }

  test::TempDir Dir;
  std::unique_ptr<CloneJob> Record = std::make_unique<CloneJob>();
};

TEST_F(WorkerTest, DiskToDiskAndDiskToFileAreByteIdentical) {
  const struct {
    const char* Name;
    std::size_t Size;
  } sources[] = {{"two reads, the second of 512 bytes", MiB + 512},
                 {"an exact multiple of 1 MiB", 3 * MiB},
                 {"one block, both the first and the last", MiB / 2}};
  for (const auto& s : sources) {
    SCOPED_TRACE(s.Name);
    const test::Bytes data = test::patternBytes(s.Size, s.Size);
    test::writeFile(Dir / "source.img", data);
    test::writeFile(Dir / "target.img", test::Bytes(4 * MiB, 0xAB));
    test::LoopDevice source(Dir / "source.img");
    test::LoopDevice target(Dir / "target.img");

    for (const bool toDisk : {true, false}) {
      SCOPED_TRACE(toDisk ? "to disk" : "to file");
      NewJob();
      DiskSource(source.path());
      if (toDisk) DiskTarget(target.path()); else FileTarget(Dir / "copy.dsk");
      Run();
      EXPECT_EQ(Job().Run.Position, static_cast<std::int64_t>(s.Size));
      EXPECT_EQ(Job().Result.End.Reason, JobEndReason::Completed);
      EXPECT_TRUE(Job().Result.BadBlockList.empty());
      if (toDisk) {
        test::Bytes written = test::readFile(Dir / "target.img");
        EXPECT_TRUE(std::equal(data.begin(), data.end(), written.begin()));
        // What lies beyond the copy keeps its old content, but for the first and the last MiB:
        // the disk was used, and lost its partition tables there.
        for (std::size_t at = s.Size; at < written.size(); ++at) {
          const bool erased = at < MiB || at >= written.size() - MiB;
          ASSERT_EQ(written[at], erased ? 0 : 0xAB) << "at " << at;
        }
      } else {
        EXPECT_EQ(test::readFile(Dir / "copy.dsk"), data);
      }
    }
  }
}

// The list is in the order of the offsets on either target, although a disk target gets its
// first block last.
TEST_F(WorkerTest, UnreadableBlocksBecomeZerosAndTheCopyGoesOn) {
  VELBROOK_SKIP_UNLESS_FAULTY_DISKS();
  const std::size_t size = 4 * MiB + 512;
  const test::Bytes data = test::patternBytes(11, size);
  test::writeFile(Dir / "backing.img", data);
  test::FaultyDisk disk(Dir / "backing.img", {{4096, 512}, {MiB + 4096 * 3, 512}, {size - 512, 512}});
  test::Bytes expected = data;
  std::fill(expected.begin(), expected.begin() + 2 * MiB, 0);
  std::fill(expected.end() - 512, expected.end(), 0);

  for (const bool toDisk : {false, true}) {
    SCOPED_TRACE(toDisk ? "to disk" : "to file");
    std::optional<test::LoopDevice> target;
    NewJobOnto(toDisk, size, "rescued.dsk", target);
    DiskSource(disk.devicePath());
    Run();
    EXPECT_EQ(test::readFile(Dir / (toDisk ? "target.img" : "rescued.dsk")), expected);
    EXPECT_EQ(Job().Result.BadBlockList, (std::vector<std::int64_t>{0, MiB, 4 * MiB}));
    EXPECT_EQ(Job().Run.Position, static_cast<std::int64_t>(size));
    EXPECT_EQ(Job().Result.End.Reason, JobEndReason::Completed);
  }
}

// A disk the user accepted as smaller than the source is filled, its first block included,
// even when it is smaller than that block.
// An unreadable first block that a disk target never gets (the source ends early) is not
// listed: the list names only blocks that were written.
TEST_F(WorkerTest, AnUnreadableFirstBlockThatIsNeverWrittenIsNotListed) {
  VELBROOK_SKIP_UNLESS_FAULTY_DISKS();
  test::writeFile(Dir / "backing.img", test::patternBytes(14, 2 * MiB));
  test::writeFile(Dir / "target.img", test::Bytes(3 * MiB, 0));
  test::FaultyDisk disk(Dir / "backing.img", {{512, 512}});
  test::LoopDevice target(Dir / "target.img");
  DiskSource(disk.devicePath(), 3 * MiB);  // as measured before the disk lost its end
  DiskTarget(target.path());
  Run();
  EXPECT_EQ(Job().Result.End.Reason, JobEndReason::SourceEndedEarly);
  EXPECT_EQ(Job().Result.End.Offset, 2 * MiB);
  EXPECT_EQ(Job().Run.Position, MiB);
  EXPECT_TRUE(Job().Result.BadBlockList.empty());
}

TEST_F(WorkerTest, TargetSmallerThanSourceIsFilledToItsEnd) {
  test::writeFile(Dir / "source.img", test::patternBytes(5, 3 * MiB));
  test::LoopDevice source(Dir / "source.img");
  for (const std::int64_t targetSize : {MiB + MiB / 2, MiB / 2}) {
    SCOPED_TRACE(targetSize);
    NewJob();
    test::writeFile(Dir / "small.img", test::Bytes(static_cast<std::size_t>(targetSize), 0));
    test::LoopDevice small(Dir / "small.img");
    DiskSource(source.path());
    DiskTarget(small.path());
    Run();
    EXPECT_EQ(Job().Run.Position, targetSize);  // only what reached the target
    EXPECT_EQ(Job().Result.End.Reason, JobEndReason::TargetWriteFailed);
    EXPECT_EQ(Job().Result.End.Error, ENOSPC);
    EXPECT_EQ(Job().Result.End.Offset, targetSize);
    EXPECT_EQ(test::readFile(Dir / "small.img"), test::patternBytes(5, static_cast<std::size_t>(targetSize)));
  }
}

// The second block (unreadable) is written before the first one, which a disk target gets
// last; the target is full before any of it fits, so it is not reported as unreadable.
TEST_F(WorkerTest, AnUnreadableBlockReadAheadOfAFullTargetIsNotListed) {
  VELBROOK_SKIP_UNLESS_FAULTY_DISKS();
  test::writeFile(Dir / "backing.img", test::patternBytes(7, 3 * MiB));
  test::writeFile(Dir / "small.img", test::Bytes(MiB / 2, 0));
  test::FaultyDisk source(Dir / "backing.img", {{MiB + 4096, 512}});
  test::LoopDevice small(Dir / "small.img");
  DiskSource(source.devicePath());
  DiskTarget(small.path());
  Run();
  EXPECT_EQ(Job().Result.End.Reason, JobEndReason::TargetWriteFailed);
  EXPECT_EQ(Job().Run.Position, MiB / 2);
  EXPECT_EQ(Job().Result.End.Offset, MiB / 2);
  EXPECT_TRUE(Job().Result.BadBlockList.empty()) << Job().Result.BadBlockList.front();
}

TEST_F(WorkerTest, AFailingTargetSectorEndsTheJobWithItsReason) {
  VELBROOK_SKIP_UNLESS_FAULTY_DISKS();
  test::writeFile(Dir / "source.img", test::patternBytes(6, 3 * MiB));
  test::writeFile(Dir / "backing.img", test::Bytes(3 * MiB, 0));
  test::LoopDevice source(Dir / "source.img");
  test::FaultyDisk target(Dir / "backing.img", {}, {{2 * MiB + 512, 512}});
  DiskSource(source.path());
  DiskTarget(target.devicePath());
  Run();
  // Buffered writes meet the bad sector when the data is flushed at the latest.
  EXPECT_TRUE(Job().Result.End.Reason == JobEndReason::TargetWriteFailed || Job().Result.End.Reason == JobEndReason::FlushFailed)
      << static_cast<int>(Job().Result.End.Reason);
  EXPECT_EQ(Job().Result.End.Error, EIO);
  // The first block is written only after the rest reached the disk, which it did not.
  EXPECT_TRUE(AllZero(test::readRange(Dir / "backing.img", 0, MiB)));
}

TEST_F(WorkerTest, StopRequestedBeforeTheStartReadsNothing) {
  test::writeFile(Dir / "source.img", test::patternBytes(1, 2 * MiB));
  test::LoopDevice source(Dir / "source.img");
  DiskSource(source.path());
  FileTarget(Dir / "copy.dsk");
  Job().Run.StopRequested = true;
  Run();
  EXPECT_EQ(Job().Run.Position, 0);
  EXPECT_EQ(Job().Result.End.Reason, JobEndReason::Stopped);
  EXPECT_EQ(fs::file_size(Dir / "copy.dsk"), 0u);
}

// Every block read before the stop is written; on a disk target all but the first, so the
// first sector stays empty.
TEST_F(WorkerTest, StopWhileABlockIsInFlightFinishesThatBlock) {
  const std::size_t size = 64 * MiB;
  test::writeFile(Dir / "source.img", test::patternBytes(2, size));
  test::LoopDevice source(Dir / "source.img");
  for (const bool toDisk : {false, true}) {
    SCOPED_TRACE(toDisk ? "to disk" : "to file");
    std::optional<test::LoopDevice> target;
    NewJobOnto(toDisk, size, "copy.dsk", target);
    DiskSource(source.path());
    std::atomic<bool> posted{false};
    std::thread worker([&] { CopyWorker(Job(), [&] { posted = true; }); });
    EXPECT_TRUE(WaitForProgress(Job(), posted));
    Job().Run.StopRequested = true;
    worker.join();
    ASSERT_TRUE(posted);
    const std::int64_t copied = Job().Run.Position;
    EXPECT_EQ(copied % MiB, 0);
    EXPECT_GT(copied, 0);
    EXPECT_LT(copied, static_cast<std::int64_t>(size));
    EXPECT_EQ(Job().Result.End.Reason, JobEndReason::Stopped);
    if (toDisk) {
      const test::Bytes written = test::readFile(Dir / "target.img");
      EXPECT_TRUE(AllZero(test::Bytes(written.begin(), written.begin() + MiB)));
      EXPECT_EQ(test::Bytes(written.begin() + MiB, written.begin() + MiB + copied),
                test::patternBytes(2, static_cast<std::size_t>(copied), MiB));
      EXPECT_TRUE(AllZero(test::Bytes(written.begin() + MiB + copied, written.end())));
    } else {
      EXPECT_EQ(test::readFile(Dir / "copy.dsk"), test::patternBytes(2, static_cast<std::size_t>(copied)));
    }
  }
}

// A source that ends before its size, or that is gone, leaves a disk target's first block
// unwritten. The source disk loses its end (or all of it, as a reader whose card was taken
// out) after the start measured it.
TEST_F(WorkerTest, ASourceDiskThatShrinksEndsTheJobWithoutTheFirstBlock) {
  const struct {
    std::int64_t ShrinkTo;
    JobEndReason Reason;
    std::int64_t Copied;  // the second block only, or nothing
  } cases[] = {{2 * MiB, JobEndReason::SourceEndedEarly, MiB}, {0, JobEndReason::SourceRemoved, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ShrinkTo);
    NewJob();
    test::writeFile(Dir / "source.img", test::patternBytes(8, 4 * MiB));
    test::writeFile(Dir / "target.img", test::Bytes(4 * MiB, 0));
    test::LoopDevice source(Dir / "source.img");
    test::LoopDevice target(Dir / "target.img");
    DiskSource(source.path());
    DiskTarget(target.path());
    source.shrinkTo(static_cast<std::uint64_t>(c.ShrinkTo));
    Run();
    EXPECT_EQ(Job().Result.End.Reason, c.Reason);
    EXPECT_EQ(Job().Result.End.Offset, c.ShrinkTo);
    EXPECT_EQ(Job().Run.Position, c.Copied);
    EXPECT_TRUE(Job().Result.BadBlockList.empty());
    test::Bytes expected(4 * MiB, 0);
    const test::Bytes second = test::patternBytes(8, static_cast<std::size_t>(c.Copied), MiB);
    std::copy(second.begin(), second.end(), expected.begin() + MiB);
    EXPECT_EQ(test::readFile(Dir / "target.img"), expected);
  }
}

// Taken away in the middle of a copy, the source disk ends the job where the failed read was,
// instead of turning the rest of it into "unreadable" zeros.
TEST_F(WorkerTest, ASourceDiskRemovedDuringTheCopyEndsTheJob) {
  const std::size_t size = 64 * MiB;
  test::writeFile(Dir / "source.img", test::patternBytes(4, size));
  test::LoopDevice source(Dir / "source.img");
  DiskSource(source.path());
  FileTarget(Dir / "copy.dsk");
  std::atomic<bool> posted{false};
  std::thread worker([&] { CopyWorker(Job(), [&] { posted = true; }); });
  EXPECT_TRUE(WaitForProgress(Job(), posted));
  source.shrinkTo(0);
  worker.join();
  ASSERT_TRUE(posted);
  EXPECT_EQ(Job().Result.End.Reason, JobEndReason::SourceRemoved);
  EXPECT_LT(Job().Run.Position, static_cast<std::int64_t>(size));
  EXPECT_EQ(Job().Result.End.Offset, Job().Run.Position.load());  // the failed block is not written
  EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(Dir / "copy.dsk")), Job().Run.Position.load());
  EXPECT_TRUE(Job().Result.BadBlockList.empty());
}

// A read that fails because the device is gone ends the job even where the disk still seems
// present; an ordinary read error (the test above with EIO) does not.
TEST_F(WorkerTest, AReadThatSaysTheDiskIsGoneEndsTheJob) {
  VELBROOK_SKIP_UNLESS_FAULTY_DISKS();
  test::writeFile(Dir / "backing.img", test::patternBytes(12, 4 * MiB));
  test::writeFile(Dir / "target.img", test::Bytes(4 * MiB, 0));
  test::FaultyDisk disk(Dir / "backing.img", {{2 * MiB + 4096, 512}}, {}, ENODEV);
  test::LoopDevice target(Dir / "target.img");
  DiskSource(disk.devicePath());
  DiskTarget(target.path());
  Run();
  EXPECT_EQ(Job().Result.End.Reason, JobEndReason::SourceRemoved);
  EXPECT_EQ(Job().Result.End.Offset, 2 * MiB);
  EXPECT_EQ(Job().Result.End.Error, ENODEV);
  EXPECT_EQ(Job().Run.Position, MiB);
  EXPECT_TRUE(Job().Result.BadBlockList.empty());
  const test::Bytes written = test::readFile(Dir / "target.img");
  EXPECT_TRUE(AllZero(test::Bytes(written.begin(), written.begin() + MiB)));
  EXPECT_EQ(test::Bytes(written.begin() + MiB, written.begin() + 2 * MiB), test::patternBytes(12, MiB, MiB));
  EXPECT_TRUE(AllZero(test::Bytes(written.begin() + 2 * MiB, written.end())));
}

// An image that breaks off part-way through leaves the disk it was written to without its
// first block.
TEST_F(WorkerTest, ADamagedImageLeavesTheTargetDiskWithoutItsFirstBlock) {
  const test::Bytes data = test::patternBytes(13, 4 * MiB);
  {
    std::ofstream file(Dir / "image.dsk.gz", std::ios::binary);
    boost::iostreams::filtering_ostream gzip;
    gzip.push(boost::iostreams::gzip_compressor());
    gzip.push(file);
    gzip.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  fs::resize_file(Dir / "image.dsk.gz", fs::file_size(Dir / "image.dsk.gz") * 3 / 4);
  test::writeFile(Dir / "target.img", test::Bytes(4 * MiB, 0));
  test::LoopDevice target(Dir / "target.img");

  Job().Plan.SourceKind = EndpointKind::Stream;
  Job().Request.SourcePath = WideFromUtf8((Dir / "image.dsk.gz").string());
  Job().Plan.SourceCompression = CompressionKind::Gzip;
  ASSERT_TRUE(OpenSourceImage(Job()).Ok());
  DiskTarget(target.path());
  Run();
  EXPECT_EQ(Job().Result.End.Reason, JobEndReason::SourceDamaged);
  EXPECT_GT(Job().Run.Position, 0);
  EXPECT_TRUE(AllZero(test::readRange(Dir / "target.img", 0, MiB)));
}

// Compressed with the tool users have, as a downloaded image comes.
fs::path Bzip2Image(const fs::path& raw) {
  const std::string command = "bzip2 -kf '" + raw.string() + "'";
  if (std::system(command.c_str()) != 0) return {};
  return raw.string() + ".bz2";
}

// A used disk (its first and last MiB hold partition tables) loses them before anything else is
// written, so that a job that ends early leaves the first sector empty and the disk is not taken
// for what it held. A disk the user accepted as smaller than a source of known size is filled,
// first block included.
TEST_F(WorkerTest, AUsedDiskLosesItsPartitionTablesAndKeepsTheFirstSectorEmptyOnAnEarlyEnd) {
  const test::Bytes data = test::patternBytes(17, 8 * MiB);
  test::writeFile(Dir / "image.dsk", data);
  test::writeFile(Dir / "short.dsk", test::Bytes(data.begin(), data.begin() + 4 * MiB));
  const fs::path whole = Bzip2Image(Dir / "image.dsk");
  const fs::path cut = Bzip2Image(Dir / "short.dsk");
  if (whole.empty() || cut.empty()) GTEST_SKIP() << "bzip2 is not available";
  fs::resize_file(cut, fs::file_size(cut) * 3 / 4);
  constexpr std::size_t DiskSize = 6 * MiB;
  const struct {
    const char* What;
    fs::path Image;
    JobEndReason Reason;
    bool FirstBlockWritten;
  } cases[] = {
      {"an image that breaks off", cut, JobEndReason::SourceDamaged, false},
      {"a larger image of no stated size", whole, JobEndReason::TargetWriteFailed, false},
      {"a larger image of known size, accepted", Dir / "image.dsk", JobEndReason::TargetWriteFailed, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    NewJob();
    test::writeFile(Dir / "target.img", test::Bytes(DiskSize, 0xAB));
    test::LoopDevice target(Dir / "target.img");
    Job().Plan.SourceKind = EndpointKind::Stream;
    Job().Request.SourcePath = WideFromUtf8(c.Image.string());
    Job().Plan.SourceCompression = c.Image.extension() == ".bz2" ? CompressionKind::Bzip2 : CompressionKind::None;
    Job().Plan.SourceSize = Job().Plan.SourceDecoded() ? -1 : static_cast<std::int64_t>(data.size());
    ASSERT_TRUE(OpenSourceImage(Job()).Ok());
    DiskTarget(target.path());
    Run();
    EXPECT_EQ(Job().Result.End.Reason, c.Reason);
    if (c.Reason == JobEndReason::TargetWriteFailed) {
      EXPECT_EQ(Job().Result.End.Error, ENOSPC);
    }
    const test::Bytes written = test::readFile(Dir / "target.img");
    const test::Bytes first(written.begin(), written.begin() + MiB);
    if (c.FirstBlockWritten) {
      EXPECT_EQ(written, test::Bytes(data.begin(), data.begin() + DiskSize));
    } else {
      EXPECT_TRUE(AllZero(first));
      EXPECT_EQ(test::Bytes(written.begin() + MiB, written.begin() + 2 * MiB), test::patternBytes(17, MiB, MiB));
    }
    // Nothing of the old disk is left at its end: zeros, or what the job wrote there.
    const test::Bytes last(written.end() - MiB, written.end());
    EXPECT_TRUE(AllZero(last) || last == test::patternBytes(17, MiB, DiskSize - MiB));
  }
}

// The kernel is told to read the partition table again once the job changed the first sector:
// a used disk whose job ended early no longer shows its old partition, and a completed image
// brings its own.
TEST_F(WorkerTest, TheKernelReadsThePartitionTableTheJobLeaves) {
  VELBROOK_SKIP_UNLESS_PARTITIONS();
  test::writeFile(Dir / "partitioned.dsk", test::Bytes(4 * MiB, 0));
  const std::string sfdisk = "echo 'start=2048, type=83' | sfdisk -q '" + (Dir / "partitioned.dsk").string() + "'";
  test::writeFile(Dir / "short.dsk", test::patternBytes(18, 4 * MiB));
  const fs::path cut = Bzip2Image(Dir / "short.dsk");
  if (std::system((sfdisk + " >/dev/null 2>&1").c_str()) != 0 || cut.empty()) {
    GTEST_SKIP() << "sfdisk or bzip2 is not available";
  }
  fs::resize_file(cut, fs::file_size(cut) / 2);
  test::Bytes disk = test::readFile(Dir / "partitioned.dsk");
  disk.resize(8 * MiB);
  test::writeFile(Dir / "target.img", disk);
  test::LoopDevice target(Dir / "target.img", {.partitionScan = true});
  const fs::path partition = target.path().string() + "p1";
  // The kernel reads the table when the device is attached, where it knows the form at all.
  if (!fs::exists(partition)) GTEST_SKIP() << "the kernel reads no MBR partition tables";

  const auto write = [&](const fs::path& image, bool compressed) {
    NewJob();
    Job().Plan.SourceKind = EndpointKind::Stream;
    Job().Request.SourcePath = WideFromUtf8(image.string());
    Job().Plan.SourceCompression = compressed ? CompressionKind::Bzip2 : CompressionKind::None;
    Job().Plan.SourceSize = compressed ? -1 : static_cast<std::int64_t>(fs::file_size(image));
    ASSERT_TRUE(OpenSourceImage(Job()).Ok());
    DiskTarget(target.path());
    Run();
  };
  write(cut, true);
  EXPECT_EQ(Job().Result.End.Reason, JobEndReason::SourceDamaged);
  EXPECT_TRUE(AllZero(test::readRange(Dir / "target.img", 0, MiB)));
  EXPECT_FALSE(fs::exists(partition));

  write(Dir / "partitioned.dsk", false);
  EXPECT_EQ(Job().Result.End.Reason, JobEndReason::Completed);
  EXPECT_TRUE(fs::exists(partition));
}

// A stop that comes while the target is read back ends the reading: the copy is complete, the
// target is not verified, and the report says so.
TEST_F(WorkerTest, StopDuringVerificationLeavesTheTargetUnverified) {
  VELBROOK_SKIP_UNLESS_FAULTY_DISKS();
  const std::size_t size = 32 * MiB;
  test::writeFile(Dir / "source.img", test::patternBytes(5, size));
  test::LoopDevice source(Dir / "source.img");
  test::writeFile(Dir / "backing.img", test::Bytes(size, 0));
  // Reading back through the file system in user space takes long enough to be caught at it.
  test::FaultyDisk target(Dir / "backing.img", test::FaultyDiskOptions{});
  DiskSource(source.path());
  DiskTarget(target.devicePath());
  std::atomic<bool> posted{false};
  std::thread worker([&] { CopyWorker(Job(), [&] { posted = true; }); });
  while (!Job().Run.Verifying.Running && !posted) std::this_thread::yield();
  Job().Run.StopRequested = true;
  worker.join();
  EXPECT_EQ(Job().Result.End.Reason, JobEndReason::Completed);
  EXPECT_EQ(Job().Run.Position, static_cast<std::int64_t>(size));
  ASSERT_EQ(Job().Result.Verified.Outcome, VerifyOutcome::Stopped);
  EXPECT_LT(Job().Run.Verifying.Done.load(), static_cast<std::int64_t>(size));
  EXPECT_EQ(VerifyLines(Job()), std::vector<std::wstring>{L"Not verified: the verification was stopped by the user"});
  EXPECT_EQ(test::readFile(Dir / "backing.img"), test::patternBytes(5, size));
}

}  // namespace
}  // namespace velbrook
