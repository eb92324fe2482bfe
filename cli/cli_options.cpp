#include "cli_options.h"

#include <cstring>
#include <string_view>

#include "text_encoding.h"

namespace velbrook {
namespace {

std::optional<CompressionKind> CompressionByName(std::string_view name) {
  if (name == "gzip") return CompressionKind::Gzip;
  if (name == "bzip2") return CompressionKind::Bzip2;
  if (name == "zlib") return CompressionKind::Zlib;
  if (name == "none") return CompressionKind::None;
  return std::nullopt;
}

}  // namespace

std::string UsageText() {
  return R"(Usage: velbrook-cli [OPTIONS] SOURCE TARGET
       velbrook-cli --list-disks

Copies a whole disk or disk image, block by block, into another disk or image.
SOURCE and TARGET are image files (.dsk, .dsk.gz, .dsk.bz2, .dsk.zz), disks named
\\.\PhysicalDriveN (N as --list-disks shows it), or block device nodes (/dev/sdb).
Unreadable blocks of a source disk are written as zeros and the copy goes on.

Options:
  -c, --compress KIND  compress an image target: gzip, bzip2, zlib or none
                       (default: what TARGET's extension says, else the window's setting)
  -l, --level N        compression level 1-9 (default: the window's setting)
  -y, --yes            answer OK when asked to write onto a smaller disk
  -q, --quiet          no progress line
      --list-disks     list the disks that can be copied, one per line:
                       path, model, size in bytes and device node, tab-separated
  -h, --help           show this help
      --version        show the version

An image target's name gets the extension its compression calls for.
The log of the job goes to standard output; errors and the progress line to standard error.
Interrupting (Ctrl+C) stops after the block in progress and still completes the image.

Exit status:
  0    every source byte was copied
  1    the job was refused or could not start
  2    bad usage
  3    the job ended early (write failure, full target, damaged or truncated
       source, failed flush)
  4    copied to the end, but unreadable source blocks were written as zeros
  130  stopped by a signal
)";
}

ParsedCommandLine ParseCommandLine(int argc, char** argv) {
  ParsedCommandLine parsed;
  CliOptions& options = parsed.Options;
  std::vector<std::string> positional;
  bool optionsEnded = false;

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // The value of an option, given as "--opt=value", "-oVALUE" or the next argument.
    const auto valueOf = [&](std::string_view shortName, std::string_view longName, std::string& value) {
      if (arg == shortName || arg == longName) {
        if (i + 1 >= argc) {
          parsed.Error = std::string(longName) + " needs a value";
          return true;
        }
        value = argv[++i];
        return true;
      }
      if (arg.starts_with(std::string(longName) + "=")) {
        value = arg.substr(longName.size() + 1);
        return true;
      }
      if (arg.size() > 2 && arg.starts_with(shortName)) {
        value = arg.substr(2);
        return true;
      }
      return false;
    };

    std::string value;
    if (optionsEnded || arg == "-" || !arg.starts_with("-")) {
      positional.emplace_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "-h" || arg == "--help") {
      options.ShowHelp = true;
    } else if (arg == "--version") {
      options.ShowVersion = true;
    } else if (arg == "-y" || arg == "--yes") {
      options.AssumeYes = true;
    } else if (arg == "-q" || arg == "--quiet") {
      options.Quiet = true;
    } else if (arg == "--list-disks") {
      options.ListDisks = true;
    } else if (valueOf("-c", "--compress", value)) {
      if (!parsed.Error.empty()) return parsed;
      options.Compression = CompressionByName(value);
      if (!options.Compression) parsed.Error = "unknown compression '" + value + "' (gzip, bzip2, zlib or none)";
    } else if (valueOf("-l", "--level", value)) {
      if (!parsed.Error.empty()) return parsed;
      if (value.size() == 1 && value[0] >= '1' && value[0] <= '9') {
        options.Level = value[0] - '0';
      } else {
        parsed.Error = "the level must be a number from 1 to 9, not '" + value + "'";
      }
    } else {
      parsed.Error = "unknown option " + std::string(arg);
    }
    if (!parsed.Error.empty()) return parsed;
  }

  if (options.ShowHelp || options.ShowVersion || options.ListDisks) return parsed;
  if (positional.size() != 2) {
    parsed.Error = positional.size() < 2 ? "SOURCE and TARGET are needed" : "too many arguments";
    return parsed;
  }
  options.Source = WideFromUtf8(positional[0]);
  options.Target = WideFromUtf8(positional[1]);
  return parsed;
}

}  // namespace velbrook
