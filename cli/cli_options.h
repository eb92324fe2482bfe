#pragma once
// The console program's command line.

#include <optional>
#include <string>

#include "clone_job.h"

namespace velbrook {

struct CliOptions {
  std::wstring Source;
  std::wstring Target;
  std::optional<CompressionKind> Compression;  // None for --compress none
  std::optional<int> Level;
  bool AssumeYes = false;
  bool Quiet = false;
  bool ShowHelp = false;
  bool ShowVersion = false;
  bool ListDisks = false;
};

struct ParsedCommandLine {
  CliOptions Options;
  std::string Error;  // non-empty: bad usage, with what was wrong
};

[[nodiscard]] ParsedCommandLine ParseCommandLine(int argc, char** argv);

[[nodiscard]] std::string UsageText();

}  // namespace velbrook
