#pragma once
// The job logic that the window and the console program share: the setters through which
// every change of source, target and compression passes, starting a job, the progress tick,
// and the finish report. It owns the one job record and the compiled path patterns, and talks
// to its window only through JobWindow.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/job/clone_job.h"
#include "engine/formats/image_paths.h"
#include "engine/job/job_window.h"
#include "engine/system/keep_awake.h"
#include "engine/system/raw_disk.h"
#include "engine/settings/settings_store.h"
#include "engine/job/time_left.h"

namespace velbrook {

// How often the window redraws the progress of a job, and the range of its progress bar.
inline constexpr std::int32_t ProgressTickMs = 800;
inline constexpr std::int32_t ProgressBarRange = 10000;

// The previous speed sample the progress tick compares with.
struct ProgressSample {
  std::int64_t Bytes = -1;    // Position (or bytes verified) at the sample; -1: none yet
  bool OfVerifying = false;   // the sample was taken while verifying
  std::uint64_t Tick = 0;     // monotonic milliseconds of the sample
};

class JobController {
 public:
  JobController(JobWindow& window, SettingsStore& settings);
  JobController(const JobController&) = delete;
  JobController& operator=(const JobController&) = delete;
  // The job record must outlive the worker: a controller destroyed during a job detaches it
  // only after stopping it and waiting for it.
  ~JobController();

  // What the user asks for; a start copies it into a fresh job.
  [[nodiscard]] JobRequest& Request() { return TheRequest; }
  [[nodiscard]] const JobRequest& Request() const { return TheRequest; }
  // The plan the names alone settle: how each end is reached, and the compression a source
  // image's extension names. The start refines it from what it finds.
  [[nodiscard]] JobPlan Preview() const;
  // The running job, or the last one (an empty record before the first start).
  [[nodiscard]] CloneJob& Job() { return *TheJob; }
  [[nodiscard]] const CloneJob& Job() const { return *TheJob; }
  [[nodiscard]] const ImagePaths& Paths() const { return ThePaths; }
  [[nodiscard]] bool Running() const { return TheJob->Run.WorkerThread != nullptr; }

  // Reads the compression settings and the checks after the copy from the store (once, at
  // start-up).
  void LoadSettings();

  // Source and target. Every change of an endpoint passes through these.
  void SetSourcePath(const std::wstring& path, const std::wstring& label);
  void SetTargetPath(const std::wstring& path);
  // Rewrites the target box's text so that its extension follows the compression settings.
  void FitTargetExtension();

  // The Compression menu: each sets its field exactly as chosen and refreshes the window.
  void ToggleCompression();
  void SelectCompressionType(CompressionKind kind);
  void SelectCompressionLevel(int level);

  // The Target menu's checks: "Verify" turns reading back on or off for targets of the current
  // target's kind (disk or image), "SHA-256 Checksum" the checksum; each is stored at once.
  void ToggleVerify();
  void ToggleSha256();

  // The Start command: checks, asks, writes the log header, opens both endpoints and launches
  // the worker. Leaves the job idle, with nothing open, when anything fails.
  void OnStart();

  // The user has already agreed to replace the file at `path` (in a save dialog): the next
  // start onto that very name does not ask again.
  void ConfirmReplace(const std::wstring& path) { ConfirmedReplace = path; }

  // The progress tick; `nowMs` is a monotonic millisecond count.
  void OnTimer(std::uint64_t nowMs);

  // Handles the worker's finish message on the window's thread: joins it, reports, and tells
  // the window whether to close.
  void OnJobFinished();

  // The user confirmed cancelling the running job: stop it and close after the report.
  // A confirmation that arrives after the job has already ended changes nothing.
  void CancelConfirmed();

  // Asks the running worker to stop after its current block (the console program's signals).
  void RequestStop();

 private:
  [[nodiscard]] bool CheckRequest();
  [[nodiscard]] bool OpenSizedDisk(const std::wstring& path, DiskRole role, DiskHandle& handle, std::int64_t& size);
  [[nodiscard]] bool CheckSource();
  [[nodiscard]] bool CheckSourceImage();
  [[nodiscard]] bool ChooseArchiveEntry();
  [[nodiscard]] bool CheckTarget();
  [[nodiscard]] bool CheckTargetDisk();
  [[nodiscard]] bool CheckTargetImage();
  [[nodiscard]] bool CheckRoomForImage();
  [[nodiscard]] bool OpenEndpoints();
  // Renames a completed image to its final name, or notes where an incomplete one stays.
  void FinishImageTarget();
  // Writes NAME.sha256 beside a completed image when checksums were asked for.
  void WriteChecksumOfImage();
  // The progress tick while the target is read back.
  void ShowVerifying(std::uint64_t nowMs);
  // The progress bar and the status text for `position` bytes copied.
  void ShowProgressOf(std::int64_t position);
  // What progress is measured against: the compressed file's size for a compressed source,
  // else the source's size (-1: unknown); and how far the job is along it.
  [[nodiscard]] std::int64_t ProgressTotal() const;
  [[nodiscard]] std::int64_t ProgressDone(std::int64_t position) const;
  void ShowTimeLeft(std::int64_t position, std::uint64_t nowMs);
  void AbandonStart();
  void Launch();

  JobWindow& Window;
  SettingsStore& Settings;
  JobRequest TheRequest;
  // How each end is reached, as settled when its path was set.
  EndpointKind SourceKindChosen = EndpointKind::Stream;
  EndpointKind TargetKindChosen = EndpointKind::Stream;
  std::unique_ptr<CloneJob> TheJob = std::make_unique<CloneJob>();
  ProgressSample Sample;
  ImagePaths ThePaths;
  KeepAwake Awake;
  std::wstring ConfirmedReplace;
  RecentSpeed Recent;  // the progress of the last seconds, for the time left
};

// "Disk Cloning", "Saving Image", "Writing Image" or "Converting Image".
[[nodiscard]] std::wstring JobTitle(EndpointKind source, EndpointKind target);

// The report lines of a finished job, in order; the last one is the summary for the "Done" box.
// `compressedSize` is the size of the target file, or -1 when it could not be read.
[[nodiscard]] std::vector<std::wstring> BuildReport(const CloneJob& job, std::int64_t compressedSize);

// The report lines that say why a job did not complete (unreadable blocks, how it ended, where
// an incomplete image stays); empty for a job that copied every byte intact.
[[nodiscard]] std::vector<std::wstring> EndedEarlyLines(const CloneJob& job);

// The report lines that say what reading the target back found; empty when it did not run.
[[nodiscard]] std::vector<std::wstring> VerifyLines(const CloneJob& job);

// The millisecond count that OnTimer expects.
[[nodiscard]] std::uint64_t MonotonicMilliseconds();

}  // namespace velbrook
