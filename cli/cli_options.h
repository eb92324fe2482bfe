#pragma once
// The console program's command line.

#include <optional>
#include <string>

#include "engine/job/clone_job.h"

namespace velbrook {

struct CliOptions {
  std::wstring Source;
  std::wstring Target;
  std::optional<CompressionKind> Compression;  // None for --compress none
  std::optional<int> Level;
  std::optional<unsigned> Threads;  // compression threads; unset: one per processor online
  // --verify (true) or --no-verify (false), the last one given; unset: disks are read back
  // after the copy, images are not.
  std::optional<bool> Verify;
  bool Sha256 = false;
  bool AssumeYes = false;
  // Writing over a target disk that holds something was asked for; --yes does not imply it.
  bool OverwritePartitioned = false;
  bool Quiet = false;
  bool ShowHelp = false;
  bool ShowVersion = false;
  bool ListDisks = false;
};

struct ParsedCommandLine {
  CliOptions Options;
  std::string Error;  // non-empty: bad usage, with what was wrong
};

// Reads the options as getopt_long does: short options may be grouped ("-yq") and take their
// value attached or as the next argument ("-l6", "-l 6"), long ones as "--level=6" or
// "--level 6" or by a unique prefix; options and operands may be mixed, "--" ends the options
// and "-" alone is an operand. Reorders argv's pointers. May be called more than once.
[[nodiscard]] ParsedCommandLine ParseCommandLine(int argc, char** argv);

[[nodiscard]] std::string UsageText();

}  // namespace velbrook
