// Stop signals read from a signalfd; the finish message as a byte on a pipe.
#include "stop_requests.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

#include "engine/base/text_encoding.h"

namespace velbrook {
namespace {

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  return signals;
}

// The number of the signal waiting on `signalFd`, or 0 when none could be read.
int ReadSignal(int signalFd) {
  signalfd_siginfo info{};
  if (::read(signalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return 0;
  return static_cast<int>(info.ssi_signo);
}

}  // namespace

FinishNotice::FinishNotice() {
  if (::pipe2(Pipe, O_CLOEXEC) != 0) {
    FailureText = SystemErrorText(errno);
    Pipe[0] = Pipe[1] = -1;
  }
}

FinishNotice::~FinishNotice() {
  for (int fd : Pipe) {
    if (fd >= 0) ::close(fd);
  }
}

void FinishNotice::Post() {
  const char message = 1;
  while (::write(Pipe[1], &message, 1) < 0 && errno == EINTR) {
  }
}

void FinishNotice::Take() {
  char message = 0;
  while (::read(Pipe[0], &message, 1) < 0 && errno == EINTR) {
  }
}

// The worker threads inherit the blocked mask, so the signals reach only the descriptor.
StopRequests::StopRequests() {
  const sigset_t stopSignals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  SignalFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
  if (SignalFd < 0) FailureText = SystemErrorText(errno);
}

StopRequests::~StopRequests() {
  if (SignalFd >= 0) ::close(SignalFd);
}

WaitOutcome StopRequests::Wait(const FinishNotice& finish, int timeoutMs, std::wstring& failure) {
  pollfd fds[2] = {{finish.Pipe[0], POLLIN, 0}, {SignalFd, POLLIN, 0}};
  if (::poll(fds, 2, timeoutMs) < 0) {
    // An interrupted wait is one that ended early: the caller waits again for the rest.
    if (errno == EINTR) return WaitOutcome::TimedOut;
    failure = SystemErrorText(errno);
    return WaitOutcome::Failed;
  }
  if (fds[0].revents & POLLIN) return WaitOutcome::JobFinished;
  if (fds[1].revents & POLLIN) {
    const int signal = ReadSignal(SignalFd);
    if (signal == 0) return WaitOutcome::TimedOut;
    if (First == 0) First = signal;
    return WaitOutcome::StopRequested;
  }
  return WaitOutcome::TimedOut;
}

int StopRequests::TakePending() {
  pollfd pending{SignalFd, POLLIN, 0};
  if (::poll(&pending, 1, 0) != 1) return 0;
  return ReadSignal(SignalFd);
}

// Unblocked, a pending stop signal is delivered at once and ends the program as it would any
// other: killed by the signal, which the shell reports as 128 + N.
StopEndsProgram::StopEndsProgram() {
  const sigset_t stopSignals = StopSignals();
  pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
}

StopEndsProgram::~StopEndsProgram() {
  const sigset_t stopSignals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
}

}  // namespace velbrook
