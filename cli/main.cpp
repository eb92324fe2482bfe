// velbrook-cli: one job per run, on the same engine as the window.
#include <clocale>
#include <string>
#include <vector>

#include "cli_options.h"
#include "console_output.h"
#include "list_disks.h"
#include "run_job.h"
#include "engine/base/text_encoding.h"

namespace velbrook {
namespace {

// `argv` in UTF-8.
int RunCommandLine(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  const ParsedCommandLine parsed = ParseCommandLine(argc, argv);
  if (!parsed.Error.empty()) {
    (void)WriteText(OutputStream::Err,
                    L"velbrook-cli: " + WideFromUtf8(parsed.Error) + L"\nTry 'velbrook-cli --help'.\n");
    return ExitUsage;
  }
  const CliOptions& options = parsed.Options;
  if (options.ShowHelp) {
    (void)WriteText(OutputStream::Out, WideFromUtf8(UsageText()));
    return 0;
  }
  if (options.ShowVersion) {
    (void)WriteText(OutputStream::Out, L"velbrook-cli " + WideFromUtf8(VELBROOK_VERSION) + L"\n");
    return 0;
  }
  if (options.ListDisks) return ListDisksToConsole();
  return RunJob(options);
}

}  // namespace
}  // namespace velbrook

#ifdef _WIN32
// Windows hands the arguments over in UTF-16: they become UTF-8, as Linux gives them, so that
// every name reaches the engine unchanged.
int wmain(int argc, wchar_t** wideArgv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(velbrook::Utf8FromWide(wideArgv[i]));
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return velbrook::RunCommandLine(argc, argv.data());
}
#else
int main(int argc, char** argv) { return velbrook::RunCommandLine(argc, argv); }
#endif
