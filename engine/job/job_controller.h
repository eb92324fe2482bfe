#pragma once
// The job logic that the window and the console program share: the setters through which
// every change of source, target and compression passes, starting a job, the progress tick,
// and the finish report. It owns the job record and the compiled path patterns. It asks its
// front end only what a person must answer (JobFrontEnd); what there is to show it returns.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/job/clone_job.h"
#include "engine/formats/image_paths.h"
#include "engine/job/job_front_end.h"
#include "engine/job/job_outcomes.h"
#include "engine/job/job_progress.h"
#include "engine/system/keep_awake.h"
#include "engine/system/raw_disk.h"
#include "engine/settings/settings_store.h"

namespace velbrook {

// What one check of a start came to: the start goes on, or it ends, with the words of the
// "Error" box (none when the user said No to a question).
struct StartCheck {
  bool GoOn = true;
  std::wstring Refusal;

  [[nodiscard]] static StartCheck Passed() { return {}; }
  [[nodiscard]] static StartCheck Refused(std::wstring text) { return {false, std::move(text)}; }
  [[nodiscard]] static StartCheck Declined() { return {false, {}}; }
  explicit operator bool() const { return GoOn; }
};

class JobController {
 public:
  // `describeDisk` names a disk in the questions about it (none: by its path alone).
  JobController(JobFrontEnd& frontEnd, SettingsStore& settings, DiskDescriber describeDisk = {});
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

  // Source and target. Every change of an endpoint passes through these; the target's name is
  // fitted to the compression (Request().TargetPath is then the text to show for it).
  void SetSourcePath(const std::wstring& path, const std::wstring& label);
  void SetTargetPath(const std::wstring& path);

  // The Compression menu: each sets its field exactly as chosen. `targetText` is the target
  // as the front end shows it now: its extension then follows the new compression.
  void ToggleCompression(const std::wstring& targetText);
  void SelectCompressionType(CompressionKind kind, const std::wstring& targetText);
  void SelectCompressionLevel(int level);

  // The Target menu's checks: "Verify" turns reading back on or off for targets of the current
  // target's kind (disk or image), "SHA-256 Checksum" the checksum; each is stored at once.
  void ToggleVerify();
  void ToggleSha256();

  // The Start command: checks, asks, makes the log header, opens both endpoints and launches
  // the worker. Leaves the job idle, with nothing open, when anything fails.
  [[nodiscard]] StartOutcome OnStart();

  // The user has already agreed to replace the file at `path` (in a save dialog): the next
  // start onto that very name does not ask again.
  void ConfirmReplace(const std::wstring& path) { ConfirmedReplace = path; }

  // The progress tick; `nowMs` is a monotonic millisecond count. The view stays what it was
  // between ticks (Progress()).
  [[nodiscard]] const ProgressView& OnTimer(std::uint64_t nowMs);
  [[nodiscard]] const ProgressView& Progress() const { return Tracker.View(); }

  // Handles the worker's finish message on the owner's thread: joins it, finishes the image
  // and reports. Nothing for a stray message, when no job runs.
  [[nodiscard]] std::optional<JobReport> OnJobFinished();

  // The user confirmed cancelling the running job: stop it and close after the report.
  // A confirmation that arrives after the job has already ended changes nothing.
  void CancelConfirmed();

  // Asks the running worker to stop after its current block (the console program's signals).
  void RequestStop();

 private:
  [[nodiscard]] StartCheck CheckRequest();
  [[nodiscard]] StartCheck OpenSizedDisk(const std::wstring& path, DiskRole role, DiskHandle& handle, std::int64_t& size);
  [[nodiscard]] StartCheck CheckSource();
  [[nodiscard]] StartCheck CheckSourceImage();
  [[nodiscard]] StartCheck ChooseArchiveEntry();
  [[nodiscard]] StartCheck CheckTarget();
  [[nodiscard]] StartCheck CheckTargetDisk();
  [[nodiscard]] StartCheck CheckTargetImage();
  [[nodiscard]] StartCheck CheckRoomForImage();
  [[nodiscard]] bool OpenEndpoints();
  // Renames a completed image to its final name, or notes where an incomplete one stays.
  void FinishImageTarget();
  // Writes NAME.sha256 beside a completed image when checksums were asked for.
  void WriteChecksumOfImage();
  // The target's text fitted to the compression, as the request's target.
  void FitTarget(const std::wstring& text);
  void AbandonStart();
  void Launch();

  JobFrontEnd& FrontEnd;
  SettingsStore& Settings;
  DiskDescriber DescribeDisk;
  JobRequest TheRequest;
  // How each end is reached, as settled when its path was set.
  EndpointKind SourceKindChosen = EndpointKind::Stream;
  EndpointKind TargetKindChosen = EndpointKind::Stream;
  std::unique_ptr<CloneJob> TheJob = std::make_unique<CloneJob>();
  // What the start under way comes to.
  StartOutcome Starting;
  ProgressTracker Tracker;
  ImagePaths ThePaths;
  KeepAwake Awake;
  std::wstring ConfirmedReplace;
};

// The name an image target `text` takes for the compression chosen: its image extension follows
// `compress` and `kind`; a pipe or a device keeps its own name.
[[nodiscard]] std::wstring FittedTargetName(const ImagePaths& paths, const std::wstring& text, bool compress,
                                            CompressionKind kind);

// The report lines of a finished job, in order; the last one is the summary for the "Done" box.
// `compressedSize` is the size of the target file, or -1 when it could not be read.
[[nodiscard]] std::vector<std::wstring> BuildReport(const CloneJob& job, std::int64_t compressedSize);

// The report lines that say why a job did not complete (unreadable blocks, how it ended, where
// an incomplete image stays); empty for a job that copied every byte intact.
[[nodiscard]] std::vector<std::wstring> EndedEarlyLines(const CloneJob& job);

// The report lines that say what reading the target back found; empty when it did not run.
[[nodiscard]] std::vector<std::wstring> VerifyLines(const CloneJob& job);

}  // namespace velbrook
