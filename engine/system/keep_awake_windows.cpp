// The thread's execution state: while it asks for the system, Windows does not go to sleep on
// its own (a user who closes the lid or picks Sleep is still obeyed).
#include <windows.h>

#include "engine/system/keep_awake.h"

namespace velbrook {

// The request belongs to the calling thread and ends with it: Acquire and Release must be
// called on the one long-lived thread that runs the job's start and finish (the window's
// thread, or the console program's main thread), never on the copy worker.
void KeepAwake::Acquire() {
  if (Held()) return;
  if (SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0) Token = 1;
}

void KeepAwake::Release() {
  if (!Held()) return;
  (void)SetThreadExecutionState(ES_CONTINUOUS);
  Token = -1;
}

}  // namespace velbrook
