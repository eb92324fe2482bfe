#include "run_job.h"

#include <boost/algorithm/string/trim.hpp>
#include <memory>

#include "console_output.h"
#include "console_front_end.h"
#include "disks/disk_description.h"
#include "engine/job/job_controller.h"
#include "engine/settings/user_settings.h"
#include "stop_requests.h"

namespace velbrook {
namespace {

// Without --compress, a target that ends in a known image extension chooses that compression
// (".dsk": none); any other name keeps the stored setting. `target` is the trimmed path.
void ChooseCompression(const CliOptions& options, const std::wstring& target, const ImagePaths& paths, JobRequest& job) {
  if (options.Compression) {
    job.CompressImage = *options.Compression != CompressionKind::None;
    if (job.CompressImage) job.CompressionType = *options.Compression;
  } else if (const CompressionKind kind = paths.CompressionOfImagePath(target); kind != CompressionKind::None) {
    job.CompressImage = true;
    job.CompressionType = kind;
  } else if (paths.StripImageExtension(target) != target) {
    job.CompressImage = false;
  }
  if (options.Level) job.CompressionLevel = *options.Level;
  job.CompressionThreads = options.Threads.value_or(0);
}

// The exit status of a job's report. A stop says "stopped" only while it undid something:
// once the image took its final name, the job is over as it ended.
int ExitStatusOf(const JobReport& report, int stopSignal) {
  // A signal says "stopped" only when the job stopped for it. One that came as the job ended
  // for another reason (a source taken out), or once every byte was on a disk or the image had
  // its final name, leaves the job's own outcome, which the report gives.
  if (stopSignal != 0 && report.Stopped) return ExitSignalBase + stopSignal;
  // A target that does not hold what was written outweighs the zeros of unreadable blocks.
  if (report.Box == ReportBox::VerifyFailed) return ExitVerifyFailed;
  if (report.Completed) return report.UnreadableBlocks ? ExitBadBlocks : ExitCopied;
  // Stopped, without a signal, only when the program could no longer wait for the job.
  return ExitEndedEarly;
}

// Runs the progress tick until the worker posts its finish message. Returns the signal number
// of the first stop request, or 0. If the program can no longer wait, the job is asked to
// stop; either way the caller joins the worker next.
int WaitForJob(JobController& controller, ConsoleFrontEnd& console, StopRequests& stopRequests) {
  std::uint64_t nextTick = MonotonicMilliseconds() + ProgressTickMs;
  for (;;) {
    const std::uint64_t now = MonotonicMilliseconds();
    const int timeout = now >= nextTick ? 0 : static_cast<int>(nextTick - now);
    std::wstring failure;
    switch (stopRequests.Wait(console.Finished(), timeout, failure)) {
      case WaitOutcome::Failed:
        console.ShowError(L"Could not wait for the job, so it stops\n" + failure);
        controller.RequestStop();
        return stopRequests.FirstSignal();
      case WaitOutcome::JobFinished: {
        console.Finished().Take();
        // A stop that came with the finish message still stops the job: its image has no
        // final name yet.
        const int late = stopRequests.TakePending();
        if (late != 0) controller.RequestStop();
        return stopRequests.FirstSignal() != 0 ? stopRequests.FirstSignal() : late;
      }
      case WaitOutcome::StopRequested:
        controller.RequestStop();
        break;
      case WaitOutcome::TimedOut:
        break;
    }
    if (MonotonicMilliseconds() >= nextTick) {
      console.DrawProgress(controller.OnTimer(MonotonicMilliseconds()));
      nextTick += ProgressTickMs;
    }
  }
}

}  // namespace

int RunJob(const CliOptions& options) {
  // The console stops writing to a closed stream and the job goes on.
  KeepRunningWhenOutputCloses();
  StopRequests stopRequests;
  ConsoleFrontEnd console(options.AssumeYes, !options.Quiet && ErrorIsTerminal());
  console.SetOverwritePartitioned(options.OverwritePartitioned);
  if (const std::wstring& failure = !stopRequests.Failure().empty() ? stopRequests.Failure() : console.Finished().Failure();
      !failure.empty()) {
    console.ShowError(L"Could not start the job\n" + failure);
    return ExitRefused;
  }

  const std::unique_ptr<SettingsStore> settings = OpenUserSettings();
  JobController controller(console, *settings, [](const std::wstring& path) { return DescribeListedDisk(path); });
  controller.LoadSettings();
  // As the window's boxes take typed text: trimmed, then through the setters.
  const std::wstring source = boost::algorithm::trim_copy(options.Source);
  const std::wstring target = boost::algorithm::trim_copy(options.Target);
  ChooseCompression(options, target, controller.Paths(), controller.Request());
  // The window's checks do not decide for a script: disks are read back unless told not to.
  controller.Request().VerifyDiskTargets = options.Verify.value_or(true);
  controller.Request().VerifyImageTargets = options.Verify.value_or(false);
  controller.Request().ComputeSha256 = options.Sha256;
  controller.SetSourcePath(source, L"");
  controller.SetTargetPath(target);
  console.SetJobTitle(JobTitle(controller.Preview().SourceKind, controller.Preview().TargetKind));

  const StartOutcome start = controller.OnStart();
  console.ShowStart(start);
  if (!start.Started) {
    const int stopSignal = stopRequests.TakePending();
    return stopSignal != 0 ? ExitSignalBase + stopSignal : ExitRefused;
  }
  const int stopSignal = WaitForJob(controller, console, stopRequests);
  // Joins the worker; the report is there, as this is the job's one finish message.
  const std::optional<JobReport> report = controller.OnJobFinished();
  if (!report) return ExitEndedEarly;
  console.ShowReport(*report);
  return ExitStatusOf(*report, stopSignal);
}

}  // namespace velbrook
