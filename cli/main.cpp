// velbrook-cli: one job per run, on the same engine as the window.
#include <clocale>
#include <cstdio>

#include "cli_options.h"
#include "list_disks.h"
#include "run_job.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  const velbrook::ParsedCommandLine parsed = velbrook::ParseCommandLine(argc, argv);
  if (!parsed.Error.empty()) {
    std::fprintf(stderr, "velbrook-cli: %s\nTry 'velbrook-cli --help'.\n", parsed.Error.c_str());
    return velbrook::ExitUsage;
  }
  const velbrook::CliOptions& options = parsed.Options;
  if (options.ShowHelp) {
    std::fputs(velbrook::UsageText().c_str(), stdout);
    return 0;
  }
  if (options.ShowVersion) {
    std::printf("velbrook-cli %s\n", VELBROOK_VERSION);
    return 0;
  }
  if (options.ListDisks) return velbrook::ListDisksToConsole();
  return velbrook::RunJob(options);
}
