#pragma once
// One job in four parts: what the user asked (the request), what the start settled (the plan),
// what is open while it runs, and how it ended (the result). The start fills a fresh record
// from the request, the copy worker runs on it, and the report reads it after the join.

#include <atomic>
#include <boost/thread/thread.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/formats/compression_kind.h"
#include "engine/formats/source_reading.h"
#include "engine/job/endpoints/source_endpoint.h"
#include "engine/job/endpoints/target_endpoint.h"
#include "engine/job/job_end.h"
#include "engine/job/verification.h"
#include "engine/job/written_blocks.h"
#include "engine/settings/settings_store.h"
#include "engine/system/endpoint_kind.h"

namespace velbrook {

inline constexpr std::size_t CopyBlockSize = 1048576;

// What the user asked for: the two paths and the choices that go with them. The window and the
// console program fill it; a start copies it into a fresh job.
struct JobRequest {
  std::wstring SourcePath;
  std::wstring SourceLabel;
  std::wstring TargetPath;

  // The user's compression settings; the level is 1 to 9, a first run's until they are loaded.
  bool CompressImage = false;
  CompressionKind CompressionType = CompressionKind::None;
  std::int32_t CompressionLevel = CompressionSettings{}.Level;
  // Threads a compressor runs on; 0: one per processor online.
  std::uint32_t CompressionThreads = 0;

  // Reading the target back after the copy: asked for by the user's settings (or the console
  // program's options) for a disk target and for an image target apart; and whether the report
  // gives the SHA-256 of the source's bytes (and an image target a checksum file beside it).
  bool VerifyDiskTargets = true;
  bool VerifyImageTargets = false;
  bool ComputeSha256 = false;
};

// What the start settled before anything was written: how each end is reached, the form the
// source was found in, the sizes, and where an image target is written.
struct JobPlan {
  EndpointKind SourceKind = EndpointKind::Stream;
  // The decoder an image source is read through; None: its bytes are the disk's.
  CompressionKind SourceCompression = CompressionKind::None;
  [[nodiscard]] bool SourceDecoded() const { return SourceCompression != CompressionKind::None; }
  // Set by the start when the file's content, not its name, decided how it is read: the form
  // found ("xz", "raw", "zip"), for the log. Empty when the name decided.
  std::wstring SourceFormFound;
  // A zip archive source: the entry that holds the disk image (empty: not an archive). With
  // SourceDecoded(), the entry itself is compressed as SourceCompression and decoded.
  std::wstring SourceEntry;
  // The size of a compressed source file, against which the bytes it has given up are shown
  // as progress; -1 for a source that is not compressed.
  std::int64_t SourceFileSize = -1;
  // A size the source is known to reach at least (a gzip trailer's size), when its own size
  // is unknown; -1: nothing known.
  std::int64_t SourceSizeAtLeast = -1;
  std::int64_t SourceSize = -1;  // -1: unknown (a compressed source image that does not state it)

  EndpointKind TargetKind = EndpointKind::Stream;
  std::int64_t TargetSize = -1;
  // An image target: the file the job writes (TargetPath itself, or a temporary name beside
  // the final one; once the job completed and the file was renamed, its final name), and the
  // name that file takes once the job completed (empty: written in place).
  std::wstring TargetWritePath;
  std::wstring TargetFinalPath;
  std::int64_t TargetFreeSpace = -1;  // where an image target is written, at the start; -1: not known
  // A raw image file: blocks of zeros are skipped and leave holes, so the file takes only the
  // room its data needs.
  bool SparseTarget = false;
};

// What is open and moving while the job runs: the endpoints, the worker thread, and the only
// fields two threads touch at once.
struct JobRun {
  std::unique_ptr<boost::thread> WorkerThread;  // null while no job runs

  std::atomic<std::int64_t> Position{0};  // bytes that reached the target (see CopyWorker)
  // Ends the copy after its current block: the user's stop, and the worker's own end.
  std::atomic<bool> StopRequested{false};
  // The user asked to stop: unlike StopRequested, which the worker also sets when it ends, this
  // stays a stop request alone, so that a stop after the worker ended and before the image
  // took its final name still keeps the old image.
  std::atomic<bool> StopAsked{false};
  // The worker has returned, verification included.
  std::atomic<bool> Finished{false};
  // What the decoder of a compressed source found; its counter is read by the tick.
  SourceReading SourceRead;
  // What the archive reader found when a decoder reads its entry (a zip holding os.img.xz):
  // its counter is the archive's bytes read, against SourceFileSize.
  SourceReading ArchiveRead;
  // Verification, while the worker reads the target back; the tick reads its progress.
  VerifyProgress Verifying;
  // The hash of every block written (when the target is to be verified).
  WrittenBlocks Written;

  bool CloseRequested = false;

  // The two ends, opened by the start and closed by the worker; declared last, as they hold on
  // to the records above (the source reports into SourceRead, a compressor watches StopRequested).
  // The worker releases the source once it is read; the target stays, closed, for the finish.
  std::unique_ptr<SourceEndpoint> Source;
  std::unique_ptr<TargetEndpoint> Target;
};

// How the job ended and what it found: written by the worker, read after the join.
struct JobResult {
  std::int64_t StartTime = 0;  // seconds since 1970
  std::int64_t FinishTime = 0;
  JobEnd End;
  std::vector<std::int64_t> BadBlockList;  // offsets of unreadable source blocks written, in order found
  VerifyResult Verified;
  std::string SourceSha256;      // hex digits of the source's bytes; empty unless the job completed
  std::string TargetFileSha256;  // a compressed image target: of the file itself
  // The checksum file written beside an image target, or why it could not be.
  std::wstring ChecksumFilePath;
  std::wstring ChecksumFileError;
  // A temporary image file that stays behind because the job did not complete.
  std::wstring IncompleteImagePath;
  std::int64_t SpaceTaken = -1;  // what a sparse image takes on its file system (-1: not known)
};

// One job, from the request to the result. Each start makes a fresh one: nothing of an
// earlier job carries over.
struct CloneJob {
  JobRequest Request;
  JobPlan Plan;
  JobRun Run;
  JobResult Result;
};

// Whether a target of `kind` is to be read back after the copy, by the request's setting for it.
[[nodiscard]] inline bool VerifyAsked(const JobRequest& request, EndpointKind kind) {
  return kind == EndpointKind::Disk ? request.VerifyDiskTargets : request.VerifyImageTargets;
}
[[nodiscard]] inline bool VerifyAsked(const CloneJob& job) { return VerifyAsked(job.Request, job.Plan.TargetKind); }

}  // namespace velbrook
