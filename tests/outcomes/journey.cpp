/*
 * Carries one job from fixture to verdict: it builds the command line, runs the program under a
 * polled callback that decides when to interrupt it, and hands the collected run to CheckOutcome.
 * The fixture lives in an inner block so that it is destroyed before the search for leftovers,
 * which would otherwise report its own mounts and devices.
 */
#include "journey.h"

#include <csignal>
#include <chrono>
#include <fstream>
#include <string_view>

#include "cli_runner.h"
#include "fixture.h"
#include "leftovers.h"
#include "oracle.h"
#include "tools.h"

namespace velbrook::outcomes {
namespace fs = std::filesystem;
namespace {

constexpr auto LongestJob = std::chrono::seconds(60);

std::string CommandLineOf(const std::vector<std::string>& args) {
  std::string line = "velbrook-cli";
  for (const auto& arg : args) {
    const bool plain = arg.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./=") == std::string::npos;
    line += " " + (plain && !arg.empty() ? arg : ShellQuoted(arg));
  }
  return line;
}

}  // namespace

Verdict RunJourney(Job job, const fs::path& root) {
  Verdict verdict;
  {
    Fixture fixture(job, root);
    verdict.Fixture = DescribeFixture(job);
    if (!fixture.Unavailable.empty()) {
      verdict.Unavailable = fixture.Unavailable;
    } else {
      const std::vector<std::string> args = CliArguments(job, fixture.SourceArgument, fixture.TargetArgument);
      verdict.CommandLine = CommandLineOf(args);

      JobRun run;
      run.ListingBefore = fixture.WorkListing();
      const auto start = std::chrono::steady_clock::now();
      // Far above what a job should write, so only endless output reaches it: a 4 MiB disk and an
      // 8 MiB card give 8 * 12 + 64 = 160 MiB.
      const std::uint64_t runaway = 8 * (job.DiskSize + job.CardSize) + 64 * MiB;
      bool sent = false;
      test::CliCall call{.Args = args, .ConfigHome = fixture.ConfigDir, .WorkDir = fixture.WorkDir};
      call.Signal = job.Signal;
      call.Terminal = job.Terminal;
      call.TerminalTyped = job.Typed;
      if (job.Stop == StopMoment::AtQuestion) call.SignalWhenErrSays = "[y/N] ";
      // Returning true asks for the job's signal. The time and size limits come before the signal
      // test, so they also hold for jobs without a signal and after it was sent.
      call.SignalWhen = [&](pid_t pid) {
        fixture.Tick(pid);
        if (std::chrono::steady_clock::now() - start > LongestJob) {
          run.Hung = true;
          kill(pid, SIGKILL);
          return false;
        }
        if (fixture.BytesAtTarget(pid) > runaway) {
          run.Runaway = true;
          kill(pid, SIGKILL);
          return false;
        }
        if (job.Signal == 0 || sent) return false;
        bool due = false;
        switch (job.Stop) {
          case StopMoment::None:
          case StopMoment::AtQuestion:
            break;
          case StopMoment::DuringCopy:
            due = fixture.BytesAtTarget(pid) > job.StopAfterBytes;
            break;
          case StopMoment::DuringFinish:
            // The whole source has been read: what is left is the compressor's last blocks.
            due = IoOf(pid).Read >= fixture.SourceReadBytes;
            break;
          case StopMoment::DuringVerify: {
            const ProcessIo io = IoOf(pid);
            // An image's final size is not known beforehand, so any byte written will do; a card
            // must have received all it can take.
            const std::uint64_t written = IsDiskTarget(job.Target) ? std::min(job.DiskSize, job.CardSize) : 1;
            // Reading 64 KiB more than the source takes shows that the read-back has begun.
            due = io.Written >= written && io.Read >= fixture.SourceReadBytes + 65536;
            break;
          }
        }
        sent = due;
        return due;
      };
      run.Cli = test::RunCli(call);
      // The callback never reports a signal at the question, so the prompt in the error output
      // stands as evidence; the text must match SignalWhenErrSays.
      run.SignalSent = sent || (job.Stop == StopMoment::AtQuestion && run.Cli.Err.find("[y/N] ") != std::string::npos);
      run.ListingAfter = fixture.WorkListing();
      verdict.ExitStatus = run.Cli.ExitStatus;
      verdict.Out = run.Cli.Out;
      verdict.Err = run.Cli.Err;
      try {
        verdict.Failures = CheckOutcome(job, fixture, run);
      } catch (const std::exception& e) {
        verdict.Failures.push_back(std::string("could not check the outcome: ") + e.what());
      }
    }
  }
  for (const std::string& left : Leftovers(root)) verdict.Failures.push_back("left over: " + left);
  // Cleared only after being reported, so that one job's remains are not counted against the next.
  ClearLeftovers(root);
  return verdict;
}

}  // namespace velbrook::outcomes
