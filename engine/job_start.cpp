// The Start command: check phase, preparation, open phase and launch.
#include <boost/filesystem.hpp>
#include <boost/format.hpp>
#include <boost/thread/thread.hpp>
#include <ctime>

#include "copy_worker.h"
#include "image_streams.h"
#include "job_controller.h"
#include "same_endpoint.h"
#include "text_encoding.h"
#include "text_format.h"

namespace velbrook {
namespace fs = boost::filesystem;
namespace {

// A message that keeps its exact text and gives the system's reason on the next line.
std::wstring WithReason(const std::wstring& message, int error) {
  // An error of 0 means that the system gave no reason, and the message then stands alone, without
  // a second line.
  return error == 0 ? message : message + L"\n" + SystemErrorText(error);
}

// Opens a disk for one check, runs `check` on it and closes it again whatever happens.
template <typename Check>
bool WithDiskOpen(JobWindow& window, const std::wstring& path, DiskRole role, const std::wstring& openFailed,
                  Check check) {
  DiskOpenResult opened = OpenDisk(path, role);
  if (!opened.Handle.Valid()) {
    window.ShowError(WithReason(openFailed, opened.Error));
    return false;
  }
  // The check shows its own message when it fails; only a failed open is reported here. The handle
  // does not outlive this call, so OpenEndpoints opens the disk afresh for the copy.
  const bool passed = check(opened.Handle);
  (void)CloseDisk(opened.Handle);  // nothing was written
  return passed;
}

// The last part of the log header that OnStart writes. It brings its own line break, so that an
// empty result leaves no blank line. Gzip at level 6 gives "Compress: Gzip, Level=6"; a disk
// target or an uncompressed image gives nothing.
std::wstring CompressionLine(const CloneJob& job) {
  if (job.TargetKind != EndpointKind::Stream || !job.CompressImage) return {};
  const wchar_t* format = nullptr;
  switch (job.CompressionType) {
    case CompressionKind::Gzip: format = L"Compress: Gzip, Level=%d\r\n"; break;
    case CompressionKind::Bzip2: format = L"Compress: Bzip2, Level=%d\r\n"; break;
    case CompressionKind::Zlib: format = L"Compress: Zlib, Level=%d\r\n"; break;
    case CompressionKind::None: return {};
  }
  return (boost::wformat(format) % job.CompressionLevel).str();
}

}  // namespace

// Each refusal shows its own message, or follows the user's Cancel, so OnStart can return without
// a word. On the way it fills in SourceSize and TargetSize of the job. The paths are checked
// before any disk is opened.
bool JobController::CheckRequest() {
  CloneJob& job = TheJob;
  if (job.SourcePath.empty()) {
    Window.ShowError(L"Source path not specified");
    return false;
  }
  if (job.TargetPath.empty()) {
    Window.ShowError(L"Target path not specified");
    return false;
  }
  if (job.SourcePath == job.TargetPath ||
      NameSameData(job.SourcePath, job.SourceKind, job.TargetPath, job.TargetKind)) {
    Window.ShowError(L"Specified source and target are the same");
    return false;
  }

  switch (job.SourceKind) {
    case EndpointKind::Disk: {
      const bool sized = WithDiskOpen(Window, job.SourcePath, DiskRole::Source, L"Could not open source drive",
                                      [&](const DiskHandle& disk) {
                                        const DiskSizeResult size = QueryDiskSize(disk);
                                        if (size.Error != 0) {
                                          Window.ShowError(WithReason(L"Could not get source drive size", size.Error));
                                          return false;
                                        }
                                        job.SourceSize = size.Size;
                                        return true;
                                      });
      if (!sized) return false;
      break;
    }
    case EndpointKind::Stream: {
      boost::system::error_code ec;
      const fs::path source(Utf8FromWide(job.SourcePath));
      // Given `ec`, this reports an error instead of throwing. It follows symbolic links, so a
      // link to a regular file is accepted.
      const fs::file_status status = fs::status(source, ec);
      if (!fs::is_regular_file(status)) {
        // Missing or a directory: the plain message. Anything else (no permission to look)
        // also gives the system's reason.
        const bool plainlyMissing = !ec || ec == boost::system::errc::no_such_file_or_directory;
        Window.ShowError(WithReason(L"Source file not found", plainlyMissing ? 0 : ec.value()));
        return false;
      }
      if (job.SourceCompressed) {
        // The unpacked size is not known in advance. -1 passes the test for zero bytes below and
        // also skips the comparison with the target's size.
        job.SourceSize = -1;
      } else {
        // The file can vanish or become unreadable after the status call, so this error is handled
        // separately.
        const auto size = fs::file_size(source, ec);
        if (ec) {
          Window.ShowError(WithReason(L"Source file not found", ec.value()));
          return false;
        }
        job.SourceSize = static_cast<std::int64_t>(size);
      }
      break;
    }
    default:
      Window.ShowError(L"Unknown source stream type");
      return false;
  }

  if (job.SourceSize == 0) {
    Window.ShowError(L"Source is zero bytes");
    return false;
  }

  if (job.TargetKind == EndpointKind::Disk) {
    const bool usable = WithDiskOpen(
        Window, job.TargetPath, DiskRole::Target, L"Could not open target drive", [&](const DiskHandle& disk) {
          const DiskSizeResult size = QueryDiskSize(disk);
          if (size.Error != 0) {
            Window.ShowError(WithReason(L"Could not get target drive size", size.Error));
            return false;
          }
          job.TargetSize = size.Size;
          std::byte sector[FirstSectorSize] = {};
          const DiskIoResult read = ReadFirstSector(disk, sector);
          if (read.Failed()) {
            Window.ShowError(WithReason(L"Could not read first sector of target drive", read.Error));
            return false;
          }
          for (std::byte b : sector) {
            // A single byte other than zero refuses the disk. An MBR, for example, ends in 55 AA,
            // so a partitioned disk is turned away even if the rest of its first sector is zeros.
            if (b != std::byte{0}) {
              Window.ShowError(
                  L"First sector of the target drive must be empty. Use the 'diskpart' utility to erase the drive.");
              return false;
            }
          }
          return true;
        });
    if (!usable) return false;
    // Asked only when both sizes are known, and after the disk is closed again. A source of 64 GB
    // and a target of 32 GB bring up the question, equal sizes do not; every answer but Cancel
    // goes on.
    if (job.SourceSize != -1 && job.TargetSize < job.SourceSize &&
        Window.AskTruncate(L"Source larger than target drive. Continue anyway?") == Answer::Cancel) {
      return false;
    }
  }
  return true;
}

// A source that fails does not end the attempt: the target is tried too, so the log can name what
// is wrong with both. On false, whatever did open stays open in the job until the caller runs
// AbandonStart.
bool JobController::OpenEndpoints() {
  CloneJob& job = TheJob;
  bool success = true;
  // Details go to the log alone; OnStart shows one general message for all of them.
  const auto fail = [&](const std::wstring& message, int error) {
    Window.AppendLog(message);
    if (error != 0) Window.AppendLog(SystemErrorText(error));
    success = false;
  };
  // An empty reason means that the filters were set up, so this can be called after each image
  // open without a test.
  const auto failFilter = [&](const std::wstring& reason) {
    if (reason.empty()) return;
    Window.AppendLog(L"Could not set up the compression: " + reason);
    success = false;
  };

  if (job.SourceKind == EndpointKind::Disk) {
    DiskOpenResult opened = OpenDisk(job.SourcePath, DiskRole::Source);
    job.SourceHandle = opened.Handle;
    if (!opened.Handle.Valid()) fail(L"Could not open source drive", opened.Error);
  } else {
    const ImageOpenResult opened = OpenSourceImage(job);
    if (!opened.FileOpened) fail(L"Could not open source image", opened.Error);
    failFilter(opened.FilterError);
  }

  if (job.TargetKind == EndpointKind::Disk) {
    DiskOpenResult opened = OpenDisk(job.TargetPath, DiskRole::Target);
    job.TargetHandle = opened.Handle;
    if (!opened.Handle.Valid()) {
      fail(L"Could not open target drive", opened.Error);
      return false;
    }
  } else {
    const fs::path target(Utf8FromWide(job.TargetPath));
    const fs::path folder = target.parent_path();
    boost::system::error_code ec;
    // A name without a folder is written in the current directory.
    if (!folder.empty() && !fs::is_directory(folder, ec)) {
      // The test for the folder may have left its own error in `ec`, which must not pass for one
      // from creating it.
      ec.clear();
      // A failure here does not return: the image open below is still tried and logs its own
      // error.
      if (!fs::create_directories(folder, ec)) fail(L"Could not create target directory", ec.value());
    }
    const ImageOpenResult opened = OpenTargetImage(job);
    if (!opened.FileOpened) fail(L"Could not create target image", opened.Error);
    failFilter(opened.FilterError);
  }
  return success;
}

// Runs after a failed OpenEndpoints, when perhaps only one side was opened, and after a thread
// that could not be started.
void JobController::AbandonStart() {
  AbandonImageStreams(TheJob);
  (void)CloseDisk(TheJob.SourceHandle);
  (void)CloseDisk(TheJob.TargetHandle);  // nothing was written to it
}

void JobController::Launch() {
  CloneJob& job = TheJob;
  // The state of the last run is cleared before the thread exists, because the worker uses this
  // same job object; clearing it later would race with the copy.
  job.StopRequested = false;
  job.CloseRequested = false;
  job.StartTime = static_cast<std::int64_t>(std::time(nullptr));
  job.SampleTick = 0;
  job.SampleBytes = -1;
  job.Position = 0;
  job.BadBlockList.clear();
  job.End = JobEnd{};

  try {
    // Both lambdas hold `this`, so the controller and its window must outlive the worker.
    job.WorkerThread = std::make_unique<boost::thread>([this] { CopyWorker(TheJob, [this] { Window.PostJobFinished(); }); });
  } catch (const std::exception& e) {
    // No worker exists to close the endpoints, so they are closed here.
    AbandonStart();
    Window.AppendLog(L"Could not start the copy: " + WideFromUtf8(e.what()));
    Window.ShowError(L"Error occured starting the clone");
    return;
  }

  // The worker may already be copying by now. These steps wait for the thread to exist, so that a
  // failed start has no start time in the log and no Awake to release.
  Window.AppendLog((boost::wformat(L"Start Time: %s") % FormatLocalTime(job.StartTime)).str());
  Awake.Acquire();
  Window.UpdateControls();
  Window.JobStarted(CloneJob::TimerInterval);
}

void JobController::OnStart() {
  // Running() comes first: CheckRequest writes sizes into the job, which a running worker is
  // using.
  if (Running() || !CheckRequest()) return;

  CloneJob& job = TheJob;
  Window.SetStatusText(L"");
  // A progress bar needs a known total, which a compressed image lacks. SourceCompressed counts
  // for images only, so a disk source gets the bar regardless.
  if (job.SourceKind == EndpointKind::Disk || !job.SourceCompressed) {
    Window.ResetProgress(CloneJob::ProgressRange);
  } else {
    Window.HideProgress();
  }
  // Replaces the old log before OpenEndpoints appends to it; afterwards it would wipe out those
  // messages.
  Window.ReplaceLog((boost::wformat(L"Source: %s\r\nTarget: %s\r\n%s") % job.SourcePath % job.TargetPath %
                     CompressionLine(job)).str());
  // Stored before the endpoints are opened, so the chosen compression is kept even if the start
  // fails.
  StoreCompressionSettings(Settings, job);

  if (!OpenEndpoints()) {
    // Releases the endpoints before the message appears, so they are not held while it waits for
    // the user.
    AbandonStart();
    Window.ShowError(L"Error occured starting the clone");
    return;
  }
  Launch();
}

}  // namespace velbrook
