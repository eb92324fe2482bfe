#pragma once
// The files, cards and mounts one job runs on, made before the job and taken down after it.

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "job.h"
#include "support/faulty_disk.h"
#include "support/file_helpers.h"
#include "support/loop_device.h"
#include "support/mounted_partition.h"

namespace velbrook::outcomes {

struct ProcessIo {
  std::uint64_t Read = 0;     // rchar: bytes the process read, whatever from
  std::uint64_t Written = 0;  // wchar: bytes it wrote, whatever to
};
[[nodiscard]] ProcessIo IoOf(pid_t pid);

// A FIFO whose reader keeps every byte written to it.
class FifoReader {
 public:
  explicit FifoReader(std::filesystem::path fifo);
  ~FifoReader();
  // Waits for the writer to close (a writer that never came is stood in for); the bytes read.
  test::Bytes Finish();
  std::uint64_t BytesRead() const { return Count.load(); }

 private:
  std::filesystem::path Fifo;
  std::thread Reader;
  test::Bytes Bytes;
  std::atomic<std::uint64_t> Count{0};
  bool Finished = false;
};

class Fixture {
 public:
  // Makes what the job needs in a fresh folder under `root`; fills in the job's offsets that
  // depend on the sizes of the files made (a cut, flipped bytes).
  Fixture(Job& job, const std::filesystem::path& root);
  ~Fixture();
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;

  // Why the fixture could not be made; empty when it was.
  std::string Unavailable;

  std::filesystem::path WorkDir;    // the program runs here
  std::filesystem::path ConfigDir;  // its settings folder, outside WorkDir
  std::string SourceArgument;
  std::string TargetArgument;

  // What a complete copy holds; ContentKnown is false when no complete copy can be made.
  test::Bytes Content;
  bool ContentKnown = true;
  bool SourceDamaged = false;  // a cut or corrupted file: a complete copy is an error
  bool BadInput = false;       // the start must be refused
  std::uint64_t SourceReadBytes = 0;  // bytes the program reads to reach the source's end
  bool SourceIsRawPart = false;       // a raw .part: asked about before it is written

  // Image targets: the final name, and what it held before (nothing if it was not there).
  std::filesystem::path ImagePath;
  std::optional<test::Bytes> ImageBefore;
  // Disk targets: the device, and what it held before.
  std::filesystem::path CardDevice;
  test::Bytes CardBefore;

  // Bytes that reached the target so far, while the program runs as `pid`.
  [[nodiscard]] std::uint64_t BytesAtTarget(pid_t pid) const;
  // Called every few milliseconds while the job runs: takes a vanishing disk out when due.
  void Tick(pid_t pid);
  // After the job: the pipe's bytes (pipe targets), the card's bytes (card targets).
  [[nodiscard]] test::Bytes PipeBytes();
  [[nodiscard]] test::Bytes CardBytes() const;
  // Every path under WorkDir, with the size of each regular file.
  [[nodiscard]] std::vector<std::string> WorkListing() const;
  // Takes everything down; after it, nothing of the job is attached or mounted.
  void TearDown();

 private:
  void MakeSource();
  void MakeTarget();
  std::string MakeCompressedByTool(const std::string& name, const std::string& codec);
  std::string MakePart();
  void MountTmpfs(const std::filesystem::path& where, std::uint64_t size, bool readOnly);

  Job& TheJob;
  std::filesystem::path Dir;
  std::optional<test::LoopDevice> SourceLoop;
  std::unique_ptr<test::FaultyDisk> SourceFaulty;
  bool Vanished = false;
  std::optional<test::LoopDevice> TargetLoop;
  std::unique_ptr<test::FaultyDisk> TargetFaulty;
  std::unique_ptr<test::MountedPartition> TargetMount;
  std::unique_ptr<FifoReader> Pipe;
  std::vector<std::filesystem::path> Mounts;
};

}  // namespace velbrook::outcomes
