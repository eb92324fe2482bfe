// Stop requests from a console control handler; the finish message as an event.
#include "stop_requests.h"

#include <windows.h>

#include <atomic>

#include "run_job.h"
#include "engine/base/system_error.h"

namespace velbrook {
namespace {

// The numbers of SIGHUP, SIGINT and SIGQUIT on Linux (not the C library's here: its SIGBREAK
// is 21), so that the exit status reads as it would there.
constexpr int HangUpSignal = 1;
constexpr int InterruptSignal = 2;
constexpr int QuitSignal = 3;

// The handler runs on a thread of its own that the system starts, so it shares only these.
// The event is never closed: a handler thread may still hold it while the program ends.
HANDLE StopEvent = nullptr;  // manual reset: set until a wait has seen the request
std::atomic<int> RequestedSignal{0};  // the first request's signal number
std::atomic<bool> EndAtOnce{false};   // see StopEndsProgram

std::wstring LastErrorText() { return SystemErrorText(SystemError::FromWin32(::GetLastError())); }

int SignalOf(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      return InterruptSignal;
    case CTRL_BREAK_EVENT:
      return QuitSignal;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      return HangUpSignal;
    default:
      return 0;
  }
}

BOOL WINAPI OnConsoleControl(DWORD event) {
  const int signal = SignalOf(event);
  if (signal == 0) return FALSE;  // the next handler's
  int none = 0;
  RequestedSignal.compare_exchange_strong(none, signal);
  // Set before EndAtOnce is read, as StopEndsProgram sets that before it reads the event: a
  // request that comes while a question starts is seen by one of the two.
  ::SetEvent(StopEvent);
  if (EndAtOnce) ::ExitProcess(static_cast<UINT>(ExitSignalBase + signal));
  // Windows ends the process as soon as this returns from a closing window, a logoff or a
  // shutdown. Until then the main thread has the few seconds the system grants to stop after
  // the block in progress, complete the image and print the report; its exit ends this wait.
  if (signal == HangUpSignal) ::Sleep(INFINITE);
  return TRUE;
}

}  // namespace

FinishNotice::FinishNotice() {
  Event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (Event == nullptr) FailureText = LastErrorText();
}

FinishNotice::~FinishNotice() {
  if (Event != nullptr) ::CloseHandle(Event);
}

void FinishNotice::Post() { ::SetEvent(Event); }

void FinishNotice::Take() { ::ResetEvent(Event); }

// A process started with Ctrl+C ignored keeps ignoring it, as a Linux program started with
// SIGINT ignored never receives it: the handler is added, the inherited setting stays.
StopRequests::StopRequests() {
  if (StopEvent == nullptr) StopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (StopEvent == nullptr || !::SetConsoleCtrlHandler(OnConsoleControl, TRUE)) FailureText = LastErrorText();
}

// The handler stays: a stop request between the job's end and the program's is kept, not
// turned into the default handler's exit status.
StopRequests::~StopRequests() = default;

WaitOutcome StopRequests::Wait(const FinishNotice& finish, int timeoutMs, std::wstring& failure) {
  const HANDLE events[2] = {finish.Event, StopEvent};
  switch (::WaitForMultipleObjects(2, events, FALSE, static_cast<DWORD>(timeoutMs))) {
    case WAIT_OBJECT_0:
      return WaitOutcome::JobFinished;
    case WAIT_OBJECT_0 + 1:
      ::ResetEvent(StopEvent);
      if (First == 0) First = RequestedSignal;
      return WaitOutcome::StopRequested;
    case WAIT_TIMEOUT:
      return WaitOutcome::TimedOut;
    default:
      failure = LastErrorText();
      return WaitOutcome::Failed;
  }
}

int StopRequests::TakePending() {
  if (::WaitForSingleObject(StopEvent, 0) != WAIT_OBJECT_0) return 0;
  ::ResetEvent(StopEvent);
  return RequestedSignal;
}

StopEndsProgram::StopEndsProgram() {
  EndAtOnce = true;
  if (StopEvent != nullptr && ::WaitForSingleObject(StopEvent, 0) == WAIT_OBJECT_0) {
    ::ExitProcess(static_cast<UINT>(ExitSignalBase + RequestedSignal));
  }
}

StopEndsProgram::~StopEndsProgram() { EndAtOnce = false; }

}  // namespace velbrook
