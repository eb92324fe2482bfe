#pragma once
// Requests from outside the program to stop the job, and the main loop's wait for "the job
// finished or a stop was requested".
//
// Linux: SIGINT, SIGTERM and SIGHUP are blocked and read from a descriptor, so the worker
// never sees them. Windows: a console control handler takes Ctrl+C, Ctrl+Break and the closing
// of the console window, the logoff or the shutdown. A request is known by the number of the
// signal that asks for it on Linux (Ctrl+C is SIGINT's 2, Ctrl+Break SIGQUIT's 3, a closing
// window SIGHUP's 1), so that exit status 128 + N means the same on both systems.

#include <string>

namespace velbrook {

// The worker's finish message to the main loop: a byte on a pipe on Linux, an event on Windows.
class FinishNotice {
 public:
  FinishNotice();
  ~FinishNotice();
  FinishNotice(const FinishNotice&) = delete;
  FinishNotice& operator=(const FinishNotice&) = delete;

  // Empty, or the system's reason why the notice could not be made: no job may start then.
  [[nodiscard]] const std::wstring& Failure() const { return FailureText; }
  // From the worker thread, once its job has ended.
  void Post();
  // Consumes the message once a wait has seen it.
  void Take();

 private:
  friend class StopRequests;
  std::wstring FailureText;
#ifdef _WIN32
  void* Event = nullptr;
#else
  int Pipe[2] = {-1, -1};
#endif
};

enum class WaitOutcome { JobFinished, StopRequested, TimedOut, Failed };

// One per process, made before the job starts: from then on a stop request no longer ends the
// program but is kept for the wait.
class StopRequests {
 public:
  StopRequests();
  ~StopRequests();
  StopRequests(const StopRequests&) = delete;
  StopRequests& operator=(const StopRequests&) = delete;

  // Empty, or the system's reason why stop requests cannot be received: no job may start then.
  [[nodiscard]] const std::wstring& Failure() const { return FailureText; }

  // Waits up to `timeoutMs` for the finish message (which wins when both are there) or a new
  // stop request. On Failed, `failure` is the system's reason.
  [[nodiscard]] WaitOutcome Wait(const FinishNotice& finish, int timeoutMs, std::wstring& failure);
  // The signal number of the first stop request that a wait saw, or 0.
  [[nodiscard]] int FirstSignal() const { return First; }
  // The signal number of a stop request that came while the job was being started (Ctrl+C at
  // a password question) and no wait has seen, or 0.
  [[nodiscard]] int TakePending();

 private:
  std::wstring FailureText;
  int First = 0;
#ifndef _WIN32
  int SignalFd = -1;
#endif
};

// While it lives, a stop request ends the program at once, with the status a stopped job ends
// with: for a question on the terminal, when nothing has been written yet. A request that came
// before it and no wait has seen ends the program as it is made.
class StopEndsProgram {
 public:
  StopEndsProgram();
  ~StopEndsProgram();
  StopEndsProgram(const StopEndsProgram&) = delete;
  StopEndsProgram& operator=(const StopEndsProgram&) = delete;
};

}  // namespace velbrook
