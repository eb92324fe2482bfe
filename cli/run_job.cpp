#include "run_job.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <boost/algorithm/string/trim.hpp>

#include "console_window.h"
#include "job_controller.h"
#include "settings_file.h"

namespace velbrook {
namespace {

// Without --compress, a target that ends in a known image extension chooses that compression
// (".dsk": none); any other name keeps the stored setting.
void ChooseCompression(const CliOptions& options, const ImagePaths& paths, CloneJob& job) {
  if (options.Compression) {
    job.CompressImage = *options.Compression != CompressionKind::None;
    if (job.CompressImage) job.CompressionType = *options.Compression;
  } else if (const CompressionKind kind = paths.CompressionOfImagePath(options.Target); kind != CompressionKind::None) {
    job.CompressImage = true;
    job.CompressionType = kind;
  } else if (paths.StripImageExtension(options.Target) != options.Target) {
    job.CompressImage = false;
  }
  if (options.Level) job.CompressionLevel = *options.Level;
}

int ExitStatusOf(const CloneJob& job, bool signalled) {
  if (signalled) return ExitSignal;
  switch (job.End.Reason) {
    case JobEndReason::Completed:
      return job.BadBlockList.empty() ? ExitCopied : ExitBadBlocks;
    case JobEndReason::Stopped:
      return ExitSignal;
    default:
      return ExitEndedEarly;
  }
}

// SIGINT and SIGTERM arrive on a descriptor instead of interrupting: the main loop turns them
// into a stop request, and the worker (which inherits the mask) never sees them.
int BlockStopSignals() {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  return signalfd(-1, &stopSignals, SFD_CLOEXEC);
}

}  // namespace

int RunJob(const CliOptions& options) {
  const int signalFd = BlockStopSignals();
  ConsoleWindow window(options.AssumeYes, !options.Quiet && ::isatty(STDERR_FILENO));
  SettingsFile settings(UserSettingsFiles());
  JobController controller(window, settings);
  controller.LoadSettings();
  ChooseCompression(options, controller.Paths(), controller.Job());

  // As the window's boxes take typed text: trimmed, then through the setters.
  controller.SetSourcePath(boost::algorithm::trim_copy(options.Source), L"");
  controller.SetTargetPath(boost::algorithm::trim_copy(options.Target));
  window.SetJobTitle(JobTitle(controller.Job().SourceKind, controller.Job().TargetKind));

  controller.OnStart();
  if (!controller.Running()) {
    if (signalFd >= 0) ::close(signalFd);
    return ExitRefused;
  }

  bool signalled = false;
  std::uint64_t nextTick = MonotonicMilliseconds() + CloneJob::TimerInterval;
  for (;;) {
    pollfd fds[2] = {{window.FinishedFd(), POLLIN, 0}, {signalFd, POLLIN, 0}};
    const std::uint64_t now = MonotonicMilliseconds();
    const int timeout = now >= nextTick ? 0 : static_cast<int>(nextTick - now);
    const int ready = ::poll(fds, signalFd >= 0 ? 2 : 1, timeout);
    if (ready < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) {
      window.TakeFinished();
      controller.OnJobFinished();
      break;
    }
    if (signalFd >= 0 && (fds[1].revents & POLLIN)) {
      signalfd_siginfo info{};
      if (::read(signalFd, &info, sizeof info) > 0) {
        signalled = true;
        controller.RequestStop();
      }
    }
    if (MonotonicMilliseconds() >= nextTick) {
      controller.OnTimer(MonotonicMilliseconds());
      window.DrawProgress();
      nextTick += CloneJob::TimerInterval;
    }
  }
  if (signalFd >= 0) ::close(signalFd);
  return ExitStatusOf(controller.Job(), signalled);
}

}  // namespace velbrook
