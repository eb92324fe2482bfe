#include "run_job.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

#include <boost/algorithm/string/trim.hpp>

#include "console_window.h"
#include "job_controller.h"
#include "settings_file.h"
#include "text_encoding.h"

namespace velbrook {
namespace {

// Without --compress, a target that ends in a known image extension chooses that compression
// (".dsk": none); any other name keeps the stored setting. `target` is the trimmed path.
void ChooseCompression(const CliOptions& options, const std::wstring& target, const ImagePaths& paths, CloneJob& job) {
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

// Only for a job whose worker has been joined: `job.End` is the worker's to write until then.
int ExitStatusOf(const CloneJob& job, int stopSignal) {
  if (stopSignal != 0) return ExitSignalBase + stopSignal;
  // A target that does not hold what was written outweighs the zeros of unreadable blocks.
  if (job.Verified.Failed()) return ExitVerifyFailed;
  switch (job.End.Reason) {
    case JobEndReason::Completed:
      return job.BadBlockList.empty() ? ExitCopied : ExitBadBlocks;
    default:
      // Stopped, without a signal, only when the program could no longer wait for the job.
      return ExitEndedEarly;
  }
}

// The stop signals arrive on a descriptor instead of interrupting: the main loop turns them
// into a stop request, and the worker (which inherits the mask) never sees them. Returns -1
// with errno set when the descriptor cannot be made.
int BlockStopSignals() {
  const sigset_t stopSignals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  return signalfd(-1, &stopSignals, SFD_CLOEXEC);
}

// Runs the progress tick until the worker posts its finish message. Returns the first stop
// signal that arrived, or 0. If the program can no longer wait (poll fails), the job is asked
// to stop; either way the caller joins the worker next.
int WaitForJob(JobController& controller, ConsoleWindow& window, int signalFd) {
  int stopSignal = 0;
  std::uint64_t nextTick = MonotonicMilliseconds() + CloneJob::TimerInterval;
  for (;;) {
    pollfd fds[2] = {{window.FinishedFd(), POLLIN, 0}, {signalFd, POLLIN, 0}};
    const std::uint64_t now = MonotonicMilliseconds();
    const int timeout = now >= nextTick ? 0 : static_cast<int>(nextTick - now);
    if (::poll(fds, 2, timeout) < 0) {
      if (errno == EINTR) continue;
      window.ShowError(L"Could not wait for the job, so it stops\n" + SystemErrorText(errno));
      controller.RequestStop();
      return stopSignal;
    }
    if (fds[0].revents & POLLIN) {
      window.TakeFinished();
      return stopSignal;
    }
    if (fds[1].revents & POLLIN) {
      signalfd_siginfo info{};
      if (::read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (stopSignal == 0) stopSignal = static_cast<int>(info.ssi_signo);
        controller.RequestStop();
      }
    }
    if (MonotonicMilliseconds() >= nextTick) {
      controller.OnTimer(MonotonicMilliseconds());
      window.DrawProgress();
      nextTick += CloneJob::TimerInterval;
    }
  }
}

// The stop signal that arrived while the job was being started (Ctrl+C at a password
// question), or 0.
int PendingStopSignal(int signalFd) {
  pollfd pending{signalFd, POLLIN, 0};
  if (::poll(&pending, 1, 0) != 1) return 0;
  signalfd_siginfo info{};
  if (::read(signalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return 0;
  return static_cast<int>(info.ssi_signo);
}

}  // namespace

int RunJob(const CliOptions& options) {
  // A closed standard output or error (| head) must not end the program: the window stops
  // writing to it and the job goes on.
  ::signal(SIGPIPE, SIG_IGN);
  const int signalFd = BlockStopSignals();
  const int signalFdError = signalFd < 0 ? errno : 0;
  ConsoleWindow window(options.AssumeYes, !options.Quiet && ::isatty(STDERR_FILENO));
  window.SetOverwritePartitioned(options.OverwritePartitioned);
  if (const int error = signalFdError != 0 ? signalFdError : window.PipeError(); error != 0) {
    window.ShowError(L"Could not start the job\n" + SystemErrorText(error));
    if (signalFd >= 0) ::close(signalFd);
    return ExitRefused;
  }

  SettingsFile settings(UserSettingsFiles());
  JobController controller(window, settings);
  controller.LoadSettings();
  // As the window's boxes take typed text: trimmed, then through the setters.
  const std::wstring source = boost::algorithm::trim_copy(options.Source);
  const std::wstring target = boost::algorithm::trim_copy(options.Target);
  ChooseCompression(options, target, controller.Paths(), controller.Job());
  // The window's checks do not decide for a script: disks are read back unless told not to.
  controller.Job().VerifyDiskTargets = options.Verify.value_or(true);
  controller.Job().VerifyImageTargets = options.Verify.value_or(false);
  controller.Job().ComputeSha256 = options.Sha256;
  controller.SetSourcePath(source, L"");
  controller.SetTargetPath(target);
  window.SetJobTitle(JobTitle(controller.Job().SourceKind, controller.Job().TargetKind));

  controller.OnStart();
  if (!controller.Running()) {
    const int stopSignal = PendingStopSignal(signalFd);
    ::close(signalFd);
    return stopSignal != 0 ? ExitSignalBase + stopSignal : ExitRefused;
  }
  const int stopSignal = WaitForJob(controller, window, signalFd);
  ::close(signalFd);
  controller.OnJobFinished();  // joins the worker and prints the report
  return ExitStatusOf(controller.Job(), stopSignal);
}

}  // namespace velbrook
