// The copy worker between real block devices and files: exact copies, unreadable blocks as
// zeros, a target too small, and stop requests.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "copy_worker.h"
#include "image_streams.h"
#include "raw_disk.h"
#include "support/faulty_disk.h"
#include "support/file_helpers.h"
#include "support/loop_device.h"
#include "support/machine_support.h"
#include "support/temp_dir.h"
#include "text_encoding.h"

namespace velbrook {
namespace {
namespace fs = std::filesystem;
constexpr std::int64_t MiB = 1048576;

// Opens the endpoints as the start would, runs the worker on this thread, and checks that it
// left nothing open and posted its message.
class WorkerTest : public ::testing::Test {
 protected:
  void SetUp() override { VELBROOK_SKIP_UNLESS_LOOP_DEVICES(); }

  void DiskSource(const fs::path& device) {
    Job().SourceKind = EndpointKind::Disk;
    Job().SourcePath = WideFromUtf8(device.string());
    DiskOpenResult opened = OpenDisk(Job().SourcePath, DiskRole::Source);
    ASSERT_TRUE(opened.Handle.Valid()) << opened.Error;
    Job().SourceHandle = opened.Handle;
    Job().SourceSize = QueryDiskSize(opened.Handle).Size;
  }
  void DiskTarget(const fs::path& device) {
    Job().TargetKind = EndpointKind::Disk;
    Job().TargetPath = WideFromUtf8(device.string());
    DiskOpenResult opened = OpenDisk(Job().TargetPath, DiskRole::Target);
    ASSERT_TRUE(opened.Handle.Valid()) << opened.Error;
    Job().TargetHandle = opened.Handle;
  }
  void FileTarget(const fs::path& file) {
    Job().TargetKind = EndpointKind::Stream;
    Job().TargetPath = WideFromUtf8(file.string());
    ASSERT_TRUE(OpenTargetImage(Job()).Ok());
  }
  void Run() {
    bool posted = false;
    CopyWorker(Job(), [&] { posted = true; });
    EXPECT_TRUE(posted);
    EXPECT_TRUE(Job().StopRequested);
    EXPECT_FALSE(Job().SourceHandle.Valid());
    EXPECT_FALSE(Job().TargetHandle.Valid());
    EXPECT_FALSE(Job().TargetFile.is_open());
    EXPECT_GT(Job().FinishTime, 0);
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
  } sources[] = {{"two reads, the second of 512 bytes", MiB + 512}, {"an exact multiple of 1 MiB", 3 * MiB}};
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
      EXPECT_EQ(Job().Position, static_cast<std::int64_t>(s.Size));
      EXPECT_EQ(Job().End.Reason, JobEndReason::Completed);
      EXPECT_TRUE(Job().BadBlockList.empty());
      if (toDisk) {
        test::Bytes written = test::readFile(Dir / "target.img");
        EXPECT_TRUE(std::equal(data.begin(), data.end(), written.begin()));
        // What lies beyond the copy keeps its old content.
        EXPECT_TRUE(std::all_of(written.begin() + s.Size, written.end(), [](auto b) { return b == 0xAB; }));
      } else {
        EXPECT_EQ(test::readFile(Dir / "copy.dsk"), data);
      }
    }
  }
}

TEST_F(WorkerTest, UnreadableBlocksBecomeZerosAndTheCopyGoesOn) {
  VELBROOK_SKIP_UNLESS_FAULTY_DISKS();
  const std::size_t size = 4 * MiB + 512;
  const test::Bytes data = test::patternBytes(11, size);
  test::writeFile(Dir / "backing.img", data);
  test::FaultyDisk disk(Dir / "backing.img", {{MiB + 4096 * 3, 512}, {size - 512, 512}});

  DiskSource(disk.devicePath());
  FileTarget(Dir / "rescued.dsk");
  Run();

  test::Bytes expected = data;
  std::fill(expected.begin() + MiB, expected.begin() + 2 * MiB, 0);
  std::fill(expected.end() - 512, expected.end(), 0);
  EXPECT_EQ(test::readFile(Dir / "rescued.dsk"), expected);
  EXPECT_EQ(Job().BadBlockList, (std::vector<std::int64_t>{MiB, 4 * MiB}));
  EXPECT_EQ(Job().Position, static_cast<std::int64_t>(size));
  EXPECT_EQ(Job().End.Reason, JobEndReason::Completed);
}

TEST_F(WorkerTest, TargetSmallerThanSourceEndsAtTheFirstWriteThatDoesNotFit) {
  test::writeFile(Dir / "source.img", test::patternBytes(5, 3 * MiB));
  test::writeFile(Dir / "small.img", test::Bytes(MiB + MiB / 2, 0));
  test::LoopDevice source(Dir / "source.img");
  test::LoopDevice small(Dir / "small.img");
  DiskSource(source.path());
  DiskTarget(small.path());
  Run();
  EXPECT_EQ(Job().Position, MiB + MiB / 2);  // only what reached the target
  EXPECT_EQ(Job().End.Reason, JobEndReason::TargetWriteFailed);
  EXPECT_EQ(Job().End.Error, ENOSPC);
  EXPECT_EQ(Job().End.Offset, MiB + MiB / 2);
  EXPECT_EQ(test::readFile(Dir / "small.img"), test::patternBytes(5, MiB + MiB / 2));
}

// The source is read a block ahead of the writes: while the first block is written, the
// second (unreadable) one is read. The target is full before that block is written, so it is
// not reported as unreadable.
TEST_F(WorkerTest, AnUnreadableBlockReadAheadOfAFullTargetIsNotListed) {
  VELBROOK_SKIP_UNLESS_FAULTY_DISKS();
  test::writeFile(Dir / "backing.img", test::patternBytes(7, 3 * MiB));
  test::writeFile(Dir / "small.img", test::Bytes(MiB / 2, 0));
  test::FaultyDisk source(Dir / "backing.img", {{MiB + 4096, 512}});
  test::LoopDevice small(Dir / "small.img");
  DiskSource(source.devicePath());
  DiskTarget(small.path());
  Run();
  EXPECT_EQ(Job().End.Reason, JobEndReason::TargetWriteFailed);
  EXPECT_EQ(Job().Position, MiB / 2);
  EXPECT_TRUE(Job().BadBlockList.empty()) << Job().BadBlockList.front();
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
  EXPECT_TRUE(Job().End.Reason == JobEndReason::TargetWriteFailed || Job().End.Reason == JobEndReason::FlushFailed)
      << static_cast<int>(Job().End.Reason);
  EXPECT_EQ(Job().End.Error, EIO);
}

TEST_F(WorkerTest, StopRequestedBeforeTheStartReadsNothing) {
  test::writeFile(Dir / "source.img", test::patternBytes(1, 2 * MiB));
  test::LoopDevice source(Dir / "source.img");
  DiskSource(source.path());
  FileTarget(Dir / "copy.dsk");
  Job().StopRequested = true;
  Run();
  EXPECT_EQ(Job().Position, 0);
  EXPECT_EQ(Job().End.Reason, JobEndReason::Stopped);
  EXPECT_EQ(fs::file_size(Dir / "copy.dsk"), 0u);
}

TEST_F(WorkerTest, StopWhileABlockIsInFlightFinishesThatBlock) {
  const std::size_t size = 64 * MiB;
  test::writeFile(Dir / "source.img", test::patternBytes(2, size));
  test::LoopDevice source(Dir / "source.img");
  DiskSource(source.path());
  FileTarget(Dir / "copy.dsk");
  std::atomic<bool> posted{false};
  std::thread worker([&] { CopyWorker(Job(), [&] { posted = true; }); });
  while (Job().Position.load() == 0) std::this_thread::yield();
  Job().StopRequested = true;
  worker.join();
  ASSERT_TRUE(posted);
  const std::int64_t copied = Job().Position;
  EXPECT_EQ(copied % MiB, 0);
  EXPECT_LT(copied, static_cast<std::int64_t>(size));
  EXPECT_EQ(Job().End.Reason, JobEndReason::Stopped);
  EXPECT_EQ(test::readFile(Dir / "copy.dsk"), test::patternBytes(2, static_cast<std::size_t>(copied)));
}

}  // namespace
}  // namespace velbrook
