#pragma once
// Helpers for the image tests: test data, the standard compression tools, and one copy job
// between two image files run through the real open functions and worker. Folders, files and
// bytes come from the test support library.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/job/clone_job.h"
#include "engine/formats/compressor_filter.h"
#include "support/file_helpers.h"
#include "support/temp_dir.h"

namespace velbrook {
// Readable values in failure messages.
void PrintTo(CompressionKind kind, std::ostream* os);
void PrintTo(JobEndReason reason, std::ostream* os);
}  // namespace velbrook

namespace velbrook::test {

inline constexpr std::int64_t MiB = 1048576;

// "gzip", "bzip2", "zlib", "zstd", "xz", "none": for test names and traces.
[[nodiscard]] std::string KindName(CompressionKind kind);

// Deterministic data whose 64 KiB stretches are in turn zeros, English-like text and random
// bytes, so that every 1 MiB block holds all three and each compressor takes every code path.
[[nodiscard]] Bytes MixedBytes(std::size_t size, std::uint64_t seed = 1);
// Only the text stretches: compresses into Huffman-coded data throughout.
[[nodiscard]] Bytes TextBytes(std::size_t size, std::uint64_t seed = 1);
// Only random bytes.
[[nodiscard]] Bytes RandomBytes(std::size_t size, std::uint64_t seed = 1);

// `a` and `b` hold the same bytes; on a difference, says where the first one is.
[[nodiscard]] ::testing::AssertionResult SameBytes(const Bytes& expected, const Bytes& actual);

// Opens a test that compares with the Linux tools (gzip, bzip2, xz, zstd, zip, python3). Windows
// has none of them: there the test is skipped, and the end-to-end tests under Wine make those
// comparisons with the Linux tools instead.
#ifdef _WIN32
#define VELBROOK_NEEDS_LINUX_TOOLS() \
  GTEST_SKIP() << "compares with the Linux compression tools; the Wine end-to-end tests do that"
#else
#define VELBROOK_NEEDS_LINUX_TOOLS() static_cast<void>(0)
#endif

// Runs a shell command line; true when it exited with status 0.
[[nodiscard]] bool RunCommand(const std::string& commandLine);
// The path in single quotes, for a command line.
[[nodiscard]] std::string Quoted(const std::filesystem::path& path);

// Decompresses `image` with the standard tool for `kind` (gzip -dc, bzip2 -dc, python3's
// zlib.decompress, zstd -dc, xz -dc) into `output`; false when the tool rejected the image.
[[nodiscard]] bool DecompressWithTool(CompressionKind kind, const std::filesystem::path& image,
                                      const std::filesystem::path& output);

// One whole stream of `encoder` (an encoder of the compressor chain) over `input`, fed in the
// chain's pieces of 64 KiB.
template <typename Encoder>
[[nodiscard]] Bytes CompressWhole(Encoder& encoder, const Bytes& input) {
  Bytes output;
  const OutputFunction out = [&output](const char* bytes, std::size_t count) {
    output.insert(output.end(), bytes, bytes + count);
  };
  const char* const data = reinterpret_cast<const char*>(input.data());
  for (std::size_t at = 0; at < input.size(); at += 65536) {
    encoder.Compress(data + at, std::min<std::size_t>(65536, input.size() - at), false, out);
  }
  encoder.Compress(nullptr, 0, true, out);
  return output;
}

// How the target image is to be written.
struct TargetForm {
  CompressionKind Kind = CompressionKind::None;  // None: no compression
  int Level = 6;
};

struct JobOutcome {
  bool Ended = false;  // the worker returned within the time limit
  std::int64_t Position = 0;
  JobEnd End;
};

// One job from a source image file to a target image file. The source's decompressor follows
// from its name (.dsk.gz, .dsk.bz2, .dsk.zz, .dsk.zst, .dsk.xz, anything else plain), as the
// program derives it.
// The worker runs on a thread of its own and is given a time limit: a worker that never ends
// fails the test instead of hanging the whole program (the job is then left to it).
class ImageJob {
 public:
  ImageJob(const std::filesystem::path& source, const std::filesystem::path& target, TargetForm form = {});
  ~ImageJob();
  ImageJob(const ImageJob&) = delete;
  ImageJob& operator=(const ImageJob&) = delete;

  [[nodiscard]] CloneJob& Job() { return *job_; }

  // OpenSourceImage and OpenTargetImage; both must succeed.
  [[nodiscard]] ::testing::AssertionResult Open();
  // Starts the worker on its own thread.
  void Start();
  // Waits for the worker to end; Ended is false (and a failure recorded) if it did not within
  // `limit`. Finish may be called again to go on waiting.
  JobOutcome Finish(std::chrono::seconds limit = std::chrono::seconds(120));
  // Open, Start and Finish; an open that fails is a test failure and leaves Ended false.
  JobOutcome Run(std::chrono::seconds limit = std::chrono::seconds(120));

 private:
  std::unique_ptr<CloneJob> job_;
  std::shared_ptr<std::promise<void>> finished_;
  std::future<void> finishedFuture_;
  std::shared_ptr<std::atomic<int>> finishedPosts_;
  std::thread worker_;
};

// Copies `source` into a new image `target` of the given form and expects a complete job.
void CopyImage(const std::filesystem::path& source, const std::filesystem::path& target, TargetForm form);

}  // namespace velbrook::test
