// No agent: Windows asks for elevation when the program starts, not per disk.
#include "terminal_password_agent.h"

namespace velbrook {

void TerminalPasswordAgent::StartOnce() {}

TerminalPasswordAgent::~TerminalPasswordAgent() = default;

}  // namespace velbrook
