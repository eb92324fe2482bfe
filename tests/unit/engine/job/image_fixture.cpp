/*
 * Produces repeatable test bytes, decodes images with external command-line tools, and drives a
 * copy job between two image files. The byte generators draw from a seeded sequence, so a test
 * sees the same data on each run. An ImageJob passes through Open, Start and Finish in that order,
 * and Run chains the three. Start gives the worker thread a raw pointer to the job and shares a
 * promise and a counter with it, so the thread can outlive the ImageJob. Finish waits on the
 * promise, joins the thread, and only then reads what the worker left in the job.
 */
#include "image_fixture.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <array>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "engine/job/copy_worker.h"
#include "engine/job/endpoint_opening.h"
#include "engine/base/text_encoding.h"

namespace velbrook {

// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads must stay in the
// namespace of their enums rather than in velbrook::test.
void PrintTo(CompressionKind kind, std::ostream* os) { *os << test::KindName(kind); }

// A value outside the listed enumerators leaves the switch and is printed as its number.
void PrintTo(JobEndReason reason, std::ostream* os) {
  switch (reason) {
    case JobEndReason::NotEnded: *os << "NotEnded"; return;
    case JobEndReason::Completed: *os << "Completed"; return;
    case JobEndReason::Stopped: *os << "Stopped"; return;
    case JobEndReason::SourceEndedEarly: *os << "SourceEndedEarly"; return;
    case JobEndReason::SourceDamaged: *os << "SourceDamaged"; return;
    case JobEndReason::SourceRemoved: *os << "SourceRemoved"; return;
    case JobEndReason::TargetWriteFailed: *os << "TargetWriteFailed"; return;
    case JobEndReason::FlushFailed: *os << "FlushFailed"; return;
  }
  *os << "JobEndReason(" << static_cast<int>(reason) << ")";
}

}  // namespace velbrook

namespace velbrook::test {
namespace fs = std::filesystem;

// A value outside the list still gets a distinct name made from its number, for example "kind9"
// for 9.
std::string KindName(CompressionKind kind) {
  switch (kind) {
    case CompressionKind::Gzip: return "gzip";
    case CompressionKind::Bzip2: return "bzip2";
    case CompressionKind::Zlib: return "zlib";
    case CompressionKind::Zstd: return "zstd";
    case CompressionKind::Xz: return "xz";
    case CompressionKind::None: return "none";
  }
  return "kind" + std::to_string(static_cast<int>(kind));
}

namespace {

// A small generator with 64 bits of state. It uses nothing but fixed-width unsigned arithmetic,
// which wraps by definition, so a seed gives the same sequence on every platform.
class SplitMix {
 public:
  explicit SplitMix(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

 private:
  std::uint64_t state_;
};

constexpr std::size_t Stretch = 65536;

// Appends exactly n bytes of randomly chosen words. There are 16 words, a power of two, so the
// remainder picks each of them equally often.
void AppendText(Bytes& out, std::size_t n, SplitMix& random) {
  static constexpr std::array<std::string_view, 16> Words = {
      "the ", "disk ", "image ", "block ", "sector ", "of ", "and ", "copy ",
      "partition ", "table ", "boot ", "record\n", "file ", "system ", "is ", "free\n"};
  // Taken before the loop, because out.size() grows with each word.
  const std::size_t end = out.size() + n;
  while (out.size() < end) {
    const std::string_view word = Words[random.Next() % Words.size()];
    // The last word is cut to fit: with 3 bytes left, "sector " contributes just "sec".
    const std::size_t take = std::min(word.size(), end - out.size());
    out.insert(out.end(), word.begin(), word.begin() + static_cast<std::ptrdiff_t>(take));
  }
}

// Spends one step of the generator on each byte and keeps the top 8 bits.
void AppendRandom(Bytes& out, std::size_t n, SplitMix& random) {
  for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(random.Next() >> 56));
}

}  // namespace

// One generator runs through all stretches, so later text and random stretches continue the
// sequence instead of repeating earlier ones. The last stretch is shortened to fit: size 100000
// gives 65536 zeros and then 34464 bytes of text. Size 0 gives an empty result.
Bytes MixedBytes(std::size_t size, std::uint64_t seed) {
  SplitMix random(seed);
  Bytes out;
  out.reserve(size);
  for (std::size_t stretch = 0; out.size() < size; ++stretch) {
    const std::size_t n = std::min(Stretch, size - out.size());
    switch (stretch % 3) {
      case 0: out.insert(out.end(), n, std::uint8_t{0}); break;
      case 1: AppendText(out, n, random); break;
      default: AppendRandom(out, n, random); break;
    }
  }
  return out;
}

Bytes TextBytes(std::size_t size, std::uint64_t seed) {
  SplitMix random(seed);
  Bytes out;
  out.reserve(size);
  AppendText(out, size, random);
  return out;
}

Bytes RandomBytes(std::size_t size, std::uint64_t seed) {
  SplitMix random(seed);
  Bytes out;
  out.reserve(size);
  AppendRandom(out, size, random);
  return out;
}

::testing::AssertionResult SameBytes(const Bytes& expected, const Bytes& actual) {
  // The shared length is compared first, so a differing byte is reported even when the lengths
  // differ too. A length mismatch is reported only when one side is a prefix of the other.
  const std::size_t common = std::min(expected.size(), actual.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (expected[i] != actual[i]) {
      return ::testing::AssertionFailure() << "first difference at byte " << i << " of " << expected.size()
                                           << " expected (" << actual.size() << " actual)";
    }
  }
  if (expected.size() != actual.size()) {
    return ::testing::AssertionFailure() << "lengths differ: expected " << expected.size() << " bytes, got "
                                         << actual.size() << " (equal over the first " << common << ")";
  }
  return ::testing::AssertionSuccess();
}

bool RunCommand(const std::string& commandLine) {
  const int status = std::system(commandLine.c_str());
#ifdef _WIN32
  return status == 0;
#else
  // On POSIX, system() returns a wait status, not the exit code. -1 means that no status could be
  // had, and a command killed by a signal has no exit code; both count as failure.
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
#endif
}

// Nothing inside single quotes can be escaped, so a quote in the path closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quoted(const fs::path& path) {
  std::string out = "'";
  for (const char c : path.string()) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// The shell opens both files, so the tools see only streams and cannot judge an image by its file
// name. The output file is created even when the tool then fails, so its existence proves nothing;
// only the returned status does.
bool DecompressWithTool(CompressionKind kind, const fs::path& image, const fs::path& output) {
  switch (kind) {
    case CompressionKind::Gzip:
      return RunCommand("gzip -dc < " + Quoted(image) + " > " + Quoted(output) + " 2>/dev/null");
    case CompressionKind::Bzip2:
      return RunCommand("bzip2 -dc < " + Quoted(image) + " > " + Quoted(output) + " 2>/dev/null");
    case CompressionKind::Zlib:
      // The script stands in single quotes for the shell, which is why its own string uses double
      // quotes. The image path reaches it as sys.argv[1].
      return RunCommand(
          "python3 -c 'import sys, zlib; "
          "sys.stdout.buffer.write(zlib.decompress(open(sys.argv[1], \"rb\").read()))' " +
          Quoted(image) + " > " + Quoted(output) + " 2>/dev/null");
    case CompressionKind::Zstd:
      return RunCommand("zstd -q -dc < " + Quoted(image) + " > " + Quoted(output) + " 2>/dev/null");
    case CompressionKind::Xz:
      return RunCommand("xz -dc < " + Quoted(image) + " > " + Quoted(output) + " 2>/dev/null");
    case CompressionKind::None: break;
  }
  return RunCommand("cat < " + Quoted(image) + " > " + Quoted(output));
}

namespace {

bool EndsWith(const std::string& text, std::string_view suffix) {
  // The size test must come first: for a text shorter than the suffix, the subtraction would wrap
  // around.
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The decompressor a source file's name calls for; written here independently of the path
// functions, so that these tests stand on the streams alone.
CompressionKind SourceKindOf(const fs::path& source) {
  // The match is case-sensitive and includes the ".dsk" part, so "a.gz" and "A.DSK.GZ" both count
  // as uncompressed.
  const std::string name = source.string();
  if (EndsWith(name, ".dsk.gz")) return CompressionKind::Gzip;
  if (EndsWith(name, ".dsk.bz2")) return CompressionKind::Bzip2;
  if (EndsWith(name, ".dsk.zz")) return CompressionKind::Zlib;
  if (EndsWith(name, ".dsk.zst")) return CompressionKind::Zstd;
  if (EndsWith(name, ".dsk.xz")) return CompressionKind::Xz;
  return CompressionKind::None;
}

}  // namespace

// Fills in the request and the plan directly. The source's compression comes from its name, but
// the target's comes from form alone, so the two can be combined freely.
ImageJob::ImageJob(const fs::path& source, const fs::path& target, TargetForm form)
    : job_(std::make_unique<CloneJob>()),
      finished_(std::make_shared<std::promise<void>>()),
      finishedPosts_(std::make_shared<std::atomic<int>>(0)) {
  CloneJob& job = *job_;
  job.Request.SourcePath = WideFromUtf8(source.string());
  job.Plan.SourceKind = EndpointKind::Stream;
  job.Plan.SourceCompression = SourceKindOf(source);
  job.Request.TargetPath = WideFromUtf8(target.string());
  job.Plan.TargetKind = EndpointKind::Stream;
  job.Request.CompressImage = form.Kind != CompressionKind::None;
  job.Request.CompressionType = form.Kind;
  job.Request.CompressionLevel = form.Level;
}

ImageJob::~ImageJob() {
  // Destroying a joinable std::thread terminates the program. The thread is still joinable here
  // when Finish timed out or was not called after Start, and the job is then given up on purpose,
  // since the worker may still be using it.
  if (worker_.joinable()) {
    // The worker never ended: leave it the job it still uses.
    worker_.detach();
    (void)job_.release();
  }
}

::testing::AssertionResult ImageJob::Open() {
  const ImageOpenResult source = OpenSourceImage(*job_);
  if (!source.Ok()) {
    return ::testing::AssertionFailure() << "OpenSourceImage: errno " << source.Error << ", filter error '"
                                         << Utf8FromWide(source.FilterError) << "'";
  }
  const ImageOpenResult target = OpenTargetImage(*job_);
  if (!target.Ok()) {
    return ::testing::AssertionFailure() << "OpenTargetImage: errno " << target.Error << ", filter error '"
                                         << Utf8FromWide(target.FilterError) << "'";
  }
  return ::testing::AssertionSuccess();
}

// Can be called once per ImageJob, because a promise hands out its future a single time. The
// lambda captures copies of the shared pointers instead of this, so it stays valid after the
// ImageJob is gone.
void ImageJob::Start() {
  CloneJob* job = job_.get();
  auto finished = finished_;
  auto posts = finishedPosts_;
  finishedFuture_ = finished_->get_future();
  worker_ = std::thread([job, finished, posts] {
    CopyWorker(*job, [finished, posts] {
      // A second set_value would throw on the worker thread. Counting the calls lets Finish report
      // a repeated notice as a test failure instead.
      if (posts->fetch_add(1) == 0) finished->set_value();
    });
  });
}

JobOutcome ImageJob::Finish(std::chrono::seconds limit) {
  JobOutcome outcome;
  // An invalid future means that Start was not called; it is reported like a timeout. Waiting does
  // not consume the future, so a later call can wait again.
  if (!finishedFuture_.valid() || finishedFuture_.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << "the worker did not end within " << limit.count() << " s";
    return outcome;
  }
  // The notice can arrive before CopyWorker has returned. Joining first makes the worker's writes
  // visible to the reads below and lets the counter include late notices. A further Finish after
  // this point would try to join a thread that is already joined.
  worker_.join();
  EXPECT_EQ(finishedPosts_->load(), 1) << "the finish notice must be posted exactly once";
  // The worker leaves both files closed: nothing of the job holds them any more.
  EXPECT_EQ(job_->Run.Source, nullptr);
  EXPECT_FALSE(test::openInThisProcess(NativePath(job_->Request.SourcePath)));
  EXPECT_FALSE(test::openInThisProcess(NativePath(job_->Request.TargetPath)));
  outcome.Ended = true;
  outcome.Position = job_->Run.Position.load();
  outcome.End = job_->Result.End;
  return outcome;
}

JobOutcome ImageJob::Run(std::chrono::seconds limit) {
  const ::testing::AssertionResult opened = Open();
  if (!opened) {
    ADD_FAILURE() << opened.message();
    return {};
  }
  Start();
  return Finish(limit);
}

// The ASSERT macros return from this function only, not from the calling test, so a caller that
// needs the image must check HasFatalFailure itself.
void CopyImage(const fs::path& source, const fs::path& target, TargetForm form) {
  ImageJob copy(source, target, form);
  const JobOutcome outcome = copy.Run();
  ASSERT_TRUE(outcome.Ended);
  ASSERT_EQ(outcome.End.Reason, JobEndReason::Completed) << "copying " << source << " into " << target;
}

}  // namespace velbrook::test
