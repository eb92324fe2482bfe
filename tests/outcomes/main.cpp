// The outcome checker: runs velbrook-cli on jobs drawn at random from seeds, and on the named
// cases, and holds what the user is told against the bytes left behind.
//
//   outcomes_checker                        named cases, the fixed seeds, then one random seed
//                                           for about 150 seconds in all
//   JOURNEY_MINUTES=60 outcomes_checker     the same, drawing jobs for an hour
//   JOURNEY_SEED=1234 [JOURNEY_JOBS=N]      the jobs of seeds 1234 .. 1234+N-1 only (N: 1)
//   JOURNEY_CASE=name                       one named case only
//   JOURNEY_VERBOSE=1                       also shows the jobs that passed, with what was said
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>

#include "fixed_cases.h"
#include "journey.h"
#include "leftovers.h"
#include "support/machine_support.h"

namespace {
namespace fs = std::filesystem;
using namespace velbrook::outcomes;

constexpr std::uint64_t FixedSeeds = 24;        // seeds 1..24 run on every default run
constexpr double DefaultMinutes = 2.5;

std::optional<std::uint64_t> EnvNumber(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::stoull(value);
}

struct Tally {
  int Jobs = 0;
  int Failed = 0;
  int Unavailable = 0;
};

void Report(const Job& job, const Verdict& verdict, const std::string& rerun, Tally& tally) {
  ++tally.Jobs;
  const std::string name = job.Name.empty() ? "seed " + std::to_string(job.Seed) : job.Name;
  if (!verdict.Unavailable.empty()) {
    ++tally.Unavailable;
    std::cout << "skipped " << name << ": " << verdict.Unavailable << "\n";
    return;
  }
  if (verdict.Failures.empty()) {
    if (std::getenv("JOURNEY_VERBOSE"))
      std::cout << "ok " << name << " (exit " << verdict.ExitStatus << "): " << verdict.CommandLine << "\n  "
                << verdict.Fixture << "\n" << verdict.Out << verdict.Err;
    return;
  }
  ++tally.Failed;
  std::cout << "FAILED " << name << " (exit " << verdict.ExitStatus << ")\n"
            << "  rerun:   " << rerun << "\n"
            << "  job:     " << verdict.CommandLine << "\n"
            << "  fixture: " << verdict.Fixture << "\n";
  for (const auto& failure : verdict.Failures) std::cout << "  - " << failure << "\n";
  std::string said = verdict.Out + verdict.Err;
  if (said.size() > 1500) said = said.substr(0, 1500) + "...\n";
  std::cout << "  the program said:\n";
  for (std::size_t start = 0; start < said.size();) {
    const std::size_t end = said.find('\n', start);
    std::cout << "    | " << said.substr(start, end - start) << "\n";
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::cout.flush();
}

}  // namespace

int main() {
  for (const std::string& why : {velbrook::test::missingLoopDeviceSupport(), velbrook::test::missingFaultyDiskSupport(),
                                velbrook::test::missingPartitionSupport()}) {
    if (!why.empty()) {
      std::cout << "outcomes: skipped, " << why << "\n";
      return 77;
    }
  }
  // Everything a job makes, including the test support's temporary folders, lives under one
  // root, where leftovers are looked for.
  std::string pattern = (fs::temp_directory_path() / "velbrook-outcomes-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::cerr << "outcomes: cannot make a work folder\n";
    return 1;
  }
  const fs::path root = pattern;
  setenv("TMPDIR", root.c_str(), 1);
  AdoptOrphans();
  const std::string program = "tests/outcomes/outcomes_checker";

  Tally tally;
  const auto start = std::chrono::steady_clock::now();
  const auto runSeed = [&](std::uint64_t seed) {
    const Job job = DrawJob(seed);
    Report(job, RunJourney(job, root), "JOURNEY_SEED=" + std::to_string(seed) + " JOURNEY_JOBS=1 " + program, tally);
  };

  const char* onlyCase = std::getenv("JOURNEY_CASE");
  const auto seed = EnvNumber("JOURNEY_SEED");
  const auto jobs = EnvNumber("JOURNEY_JOBS");
  if (seed) {
    for (std::uint64_t i = 0; i < jobs.value_or(1); ++i) runSeed(*seed + i);
  } else {
    bool found = false;
    for (const Job& job : FixedCases()) {
      if (onlyCase && job.Name != onlyCase) continue;
      found = true;
      Report(job, RunJourney(job, root), "JOURNEY_CASE=" + job.Name + " " + program, tally);
    }
    if (onlyCase && !found) std::cout << "outcomes: no case named " << onlyCase << "\n";
    if (!onlyCase) {
      const char* minutesText = std::getenv("JOURNEY_MINUTES");
      const double minutes = minutesText && *minutesText ? std::stod(minutesText) : DefaultMinutes;
      const auto budget = std::chrono::duration<double, std::ratio<60>>(minutes);
      const auto timeLeft = [&] { return std::chrono::steady_clock::now() - start < budget; };
      for (std::uint64_t s = 1; s <= FixedSeeds && timeLeft(); ++s) runSeed(s);
      const std::uint64_t base = std::random_device{}() % 1000000000 * 1000 + 1000;
      std::cout << "outcomes: random seeds from " << base << "\n";
      for (std::uint64_t i = 0; timeLeft() && (!jobs || i < *jobs); ++i) runSeed(base + i);
    }
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  std::cout << "outcomes: " << tally.Jobs << " jobs, " << tally.Failed << " failed";
  if (tally.Unavailable > 0) std::cout << ", " << tally.Unavailable << " not run (fixture could not be made)";
  std::cout << "\n";
  return tally.Failed == 0 ? 0 : 1;
}
