// Any command line: the input's bytes split at NUL bytes into the arguments after the
// program's name. The parser must answer without a crash, the same way each time it is
// called, and never accept a level outside 1 to 9.

#include <getopt.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli_options.h"
#include "memory_file.h"

using namespace velbrook;

namespace {

constexpr std::size_t MaxArguments = 64;

// A fresh argv each time: getopt_long may reorder the one it is given.
ParsedCommandLine Parse(const std::vector<std::string>& args) {
  std::vector<std::string> storage = args;
  std::vector<char*> argv;
  for (std::string& arg : storage) argv.push_back(arg.data());
  argv.push_back(nullptr);
  optind = 0;  // getopt keeps its position between calls; 0 also makes it start over
  return ParseCommandLine(static_cast<int>(argv.size() - 1), argv.data());
}

bool Same(const ParsedCommandLine& a, const ParsedCommandLine& b) {
  const CliOptions& x = a.Options;
  const CliOptions& y = b.Options;
  return a.Error == b.Error && x.Source == y.Source && x.Target == y.Target && x.Compression == y.Compression &&
         x.Level == y.Level && x.AssumeYes == y.AssumeYes && x.Quiet == y.Quiet && x.ShowHelp == y.ShowHelp &&
         x.ShowVersion == y.ShowVersion && x.ListDisks == y.ListDisks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args{"velbrook-cli"};
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] != 0) {
      current += static_cast<char>(data[i]);
      continue;
    }
    if (args.size() > MaxArguments) return -1;  // not worth keeping in the corpus
    args.push_back(current);
    current.clear();
  }
  if (size > 0) args.push_back(current);

  const ParsedCommandLine first = Parse(args);
  fuzz::Require(Same(first, Parse(args)), "a second parse of the same line gives the same answer");
  if (first.Error.empty() && first.Options.Level) {
    fuzz::Require(*first.Options.Level >= 1 && *first.Options.Level <= 9, "an accepted level is 1 to 9");
  }
  return 0;
}
