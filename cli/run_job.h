#pragma once

#include "cli_options.h"

namespace velbrook {

// Exit statuses of the console program.
enum ExitStatus : int {
  ExitCopied = 0,
  ExitRefused = 1,
  ExitUsage = 2,
  ExitEndedEarly = 3,
  ExitBadBlocks = 4,
  ExitVerifyFailed = 5,
  ExitSignalBase = 128,  // a job stopped by signal N ends with 128 + N (Windows: see stop_requests.h)
};

// Runs one job as the window would, with the console as its window; returns the exit status.
[[nodiscard]] int RunJob(const CliOptions& options);

}  // namespace velbrook
