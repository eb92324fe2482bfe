#pragma once
// The state of the one job that the window (or the console program) runs at a time.
// It is reused for every job; the start logic fills it, the copy worker runs on it, and the
// finish report reads it after the worker has been joined.

#include <atomic>
#include <boost/iostreams/filtering_stream.hpp>
#include <boost/thread/thread.hpp>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/formats/compression_kind.h"
#include "engine/system/endpoint_kind.h"
#include "engine/system/raw_disk.h"
#include "engine/formats/source_reading.h"
#include "engine/formats/stream_ending.h"
#include "engine/settings/settings_store.h"
#include "engine/system/target_image_file.h"
#include "engine/job/verification.h"
#include "engine/job/written_blocks.h"

namespace velbrook {

inline constexpr std::size_t CopyBlockSize = 1048576;

// Why the worker ended. The report names it, the console program turns it into its exit status.
enum class JobEndReason : std::int32_t {
  NotEnded = 0,
  Completed,         // every source byte was copied (unreadable disk blocks as zeros)
  Stopped,           // a stop was requested
  SourceEndedEarly,  // a disk source delivered no more bytes before its size was reached
  SourceDamaged,     // an image source failed to read or decompress
  SourceRemoved,     // a source disk disappeared (unplugged, medium taken out) during the copy
  TargetWriteFailed, // a write to the target failed or was short (ENOSPC: the target is full)
  FlushFailed,       // the data was handed over, but flushing or terminating the target failed
};

struct JobEnd {
  JobEndReason Reason = JobEndReason::NotEnded;
  std::int64_t Offset = 0;  // where the failure happened, in source bytes
  SystemError Error;  // the system's reason, when there is one
};

struct CloneJob {
  // Endpoints, as the setters derive them from the two paths.
  std::wstring SourcePath;
  std::wstring SourceLabel;
  EndpointKind SourceKind = EndpointKind::Stream;
  bool SourceCompressed = false;
  CompressionKind SourceCompression = CompressionKind::None;
  // Set by the start when the file's content, not its name, decided how it is read: the form
  // found ("xz", "raw", "zip"), for the log. Empty when the name decided.
  std::wstring SourceFormFound;
  // A zip archive source: the entry that holds the disk image (empty: not an archive). With
  // SourceCompressed set, the entry itself is compressed as SourceCompression and decoded.
  std::wstring SourceEntry;
  // The size of a compressed source file, against which the bytes it has given up are shown
  // as progress; -1 for a source that is not compressed.
  std::int64_t SourceFileSize = -1;
  // A size the source is known to reach at least (a gzip trailer's size), when its own size
  // is unknown; -1: nothing known.
  std::int64_t SourceSizeAtLeast = -1;
  std::wstring TargetPath;
  EndpointKind TargetKind = EndpointKind::Stream;
  // An image target, set when the job starts: the file the job writes (TargetPath itself, or a
  // temporary name beside the final one; once the job completed and the file was renamed, its
  // final name), and the name that file takes once the job completed (empty: written in place). After the job, IncompleteImagePath names a temporary file that
  // stays behind because the job did not complete.
  std::wstring TargetWritePath;
  std::wstring TargetFinalPath;
  std::wstring IncompleteImagePath;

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

  std::int64_t SourceSize = -1;  // -1: unknown (a compressed source image that does not state it)
  std::int64_t TargetSize = -1;

  std::unique_ptr<boost::thread> WorkerThread;  // null while no job runs
  std::int64_t StartTime = 0;                   // seconds since 1970
  std::int64_t FinishTime = 0;

  boost::iostreams::filtering_istream SourceChain;
  std::ifstream SourceFile;
  DiskHandle SourceHandle;
  boost::iostreams::filtering_ostream TargetChain;
  TargetImageFile TargetFile;
  DiskHandle TargetHandle;
  // How the compressor of an image target ends its stream when the chain closes.
  StreamEnding TargetEnding;
  // A raw image file: blocks of zeros are skipped and leave holes, so the file takes only the
  // room its data needs. HoleEnd is the end of the last hole (the file is made that long
  // when it ends in one); SpaceTaken what the file takes on its file system (-1: not known).
  bool SparseTarget = false;
  std::int64_t TargetFreeSpace = -1;  // where an image target is written, at the start; -1: not known
  std::int64_t HoleEnd = 0;
  std::int64_t SpaceTaken = -1;

  // Shared with the worker while it runs: the only fields two threads touch at once.
  std::atomic<std::int64_t> Position{0};  // bytes that reached the target (see CopyWorker)
  std::atomic<bool> StopRequested{false};
  // The user asked to stop: unlike StopRequested, which the worker also sets when it ends, this
  // stays a stop request alone, so that a stop after the worker ended and before the image
  // took its final name still keeps the old image.
  std::atomic<bool> StopAsked{false};
  // What the decompressor of a compressed source found; its counter is read by the tick.
  SourceReading SourceRead;
  // What the archive reader found when a decompressor reads its entry (a zip holding
  // os.img.xz): its counter is the archive's bytes read, against SourceFileSize.
  SourceReading ArchiveRead;

  // Verification, while the worker reads the target back; the tick reads its progress.
  VerifyProgress Verifying;

  bool CloseRequested = false;
  std::vector<std::int64_t> BadBlockList;  // offsets of unreadable source blocks written, in order found
  JobEnd End;                              // written by the worker, read after the join
  // Written by the worker, read after the join: the hash of every block written (when the
  // target is to be verified), what reading it back found, and the checksums asked for.
  WrittenBlocks Written;
  VerifyResult Verified;
  std::string SourceSha256;      // hex digits of the source's bytes; empty unless the job completed
  std::string TargetFileSha256;  // a compressed image target: of the file itself
  // The checksum file written beside an image target, or why it could not be (after the job).
  std::wstring ChecksumFilePath;
  std::wstring ChecksumFileError;

  std::int64_t SampleBytes = -1;  // Position (or bytes verified) at the previous speed sample; -1: none yet
  bool SampleOfVerifying = false;  // the sample was taken while verifying
  std::uint64_t SampleTick = 0;   // monotonic milliseconds of that sample

  static constexpr std::int32_t TimerInterval = 800;
  static constexpr std::int32_t ProgressRange = 10000;
};

// Whether the job's target is to be read back after the copy, by the setting for its kind.
[[nodiscard]] inline bool VerifyAsked(const CloneJob& job) {
  return job.TargetKind == EndpointKind::Disk ? job.VerifyDiskTargets : job.VerifyImageTargets;
}

}  // namespace velbrook
