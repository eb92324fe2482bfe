#pragma once
// One job from fixture to verdict.

#include <filesystem>
#include <string>
#include <vector>

#include "job.h"

namespace velbrook::outcomes {

struct Verdict {
  std::vector<std::string> Failures;
  std::string Unavailable;  // the fixture could not be made: the job did not run
  std::string CommandLine;  // the velbrook-cli call, as typed in the work folder
  std::string Fixture;      // the fixture in words
  int ExitStatus = -1;
  std::string Out, Err;
};

// Makes the fixture under `root`, runs the job, checks the outcome, takes the fixture down
// and looks for what was left behind.
[[nodiscard]] Verdict RunJourney(Job job, const std::filesystem::path& root);

}  // namespace velbrook::outcomes
