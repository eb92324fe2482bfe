#pragma once
// What the user is told, held against the bytes left behind.

#include <string>
#include <vector>

#include "cli_runner.h"
#include "fixture.h"
#include "job.h"

namespace velbrook::outcomes {

struct JobRun {
  test::CliRun Cli;
  bool SignalSent = false;
  bool Hung = false;      // killed for running too long
  bool Runaway = false;   // killed for writing far more than the source holds
  std::vector<std::string> ListingBefore;
  std::vector<std::string> ListingAfter;
};

// Every way the outcome disagrees with what the user was told; empty when it agrees. Reads
// the target, so the fixture must still be up.
[[nodiscard]] std::vector<std::string> CheckOutcome(const Job& job, Fixture& fixture, const JobRun& run);

}  // namespace velbrook::outcomes
