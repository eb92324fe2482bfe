#pragma once
// polkit's text agent for this process: when a disk opens through the system's disk service
// and no desktop agent runs, polkit asks for the password on the terminal instead of
// refusing at once. Windows has none to start: the program asks for elevation when it starts,
// not per disk.

#ifndef _WIN32
#include <sys/types.h>
#endif

namespace velbrook {

class TerminalPasswordAgent {
 public:
  TerminalPasswordAgent() = default;
  ~TerminalPasswordAgent();
  TerminalPasswordAgent(const TerminalPasswordAgent&) = delete;
  TerminalPasswordAgent& operator=(const TerminalPasswordAgent&) = delete;

  // Starts the agent for this process, once, when the process runs without root and has a
  // terminal to ask on, and waits until polkit knows it. A desktop agent keeps precedence.
  // Where the agent cannot run the open goes on without it: polkit then refuses, in words the
  // error shows.
  void StartOnce();

 private:
#ifndef _WIN32
  bool Tried = false;
  pid_t Agent = -1;
#endif
};

}  // namespace velbrook
