/*
 * Turns the argument vector into options, two paths or one error message, and builds the help
 * text. ParseCommandLine lets getopt_long walk the arguments by ShortOptions and LongOptions with
 * its own messages turned off, and writes what it finds into the result. When an argument is not
 * taken, LongNameOf and LongOptionError search the same LongOptions table to word the error. The
 * first error ends the parse, so a caller has to look at Error before it uses Options. Operands
 * are counted only after the options are through, and not at all for help, version or the disk
 * list.
 */
#include "cli_options.h"

#include <getopt.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "engine/base/text_encoding.h"
#include "engine/formats/compression_forms.h"

namespace velbrook {
namespace {

// Values of the long options that have no short form.
enum : int { OptVersion = 256, OptListDisks, OptVerify, OptNoVerify, OptSha256, OptThreads, OptOverwritePartitioned };

// Highest value --threads takes, also named in its error text. ParseCommandLine reads at most four
// digits, so a limit above 9999 needs that check changed as well.
constexpr unsigned MostThreads = 1024;

// A ':' after a letter says that the option takes a value, so c and l do and y, q and h do not.
// ParseCommandLine also searches this string, past its first character, to tell a known letter
// from an unknown one.
constexpr char ShortOptions[] = ":c:l:yqh";  // leading ':': a missing value is reported as ':'

// With a null flag pointer getopt_long returns the last column. An option that has a short form
// gives its letter there, so both forms reach the same case; the others give values from 256 up,
// which no letter can equal. The row of nulls ends the table for getopt_long and for the two loops
// below that walk it.
const option LongOptions[] = {
    {"compress", required_argument, nullptr, 'c'},
    {"level", required_argument, nullptr, 'l'},
    {"yes", no_argument, nullptr, 'y'},
    {"quiet", no_argument, nullptr, 'q'},
    {"threads", required_argument, nullptr, OptThreads},
    {"verify", no_argument, nullptr, OptVerify},
    {"no-verify", no_argument, nullptr, OptNoVerify},
    {"sha256", no_argument, nullptr, OptSha256},
    {"overwrite-partitioned", no_argument, nullptr, OptOverwritePartitioned},
    {"list-disks", no_argument, nullptr, OptListDisks},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, OptVersion},
    {nullptr, 0, nullptr, 0},
};

// An empty result means an unknown name. "none" is a known one: it gives an optional that holds
// CompressionKind::None, which differs from the unset optional of a command line without
// --compress.
std::optional<CompressionKind> CompressionByName(std::string_view name) {
  if (name == "none") return CompressionKind::None;
  return KindOfLowerName(name);
}

// Gives the long spelling for a getopt value, so 'l' becomes "--level" whether -l or --level was
// typed. A value without a row in the table is shown as a short option.
std::string LongNameOf(int value) {
  for (const option* o = LongOptions; o->name; ++o) {
    if (o->val == value) return std::string("--") + o->name;
  }
  return std::string("-") + static_cast<char>(value);
}

// What was wrong with `arg`, a "--name[=value]" that getopt_long would not take.
std::string LongOptionError(std::string_view arg) {
  // The name lies between the dashes and the '='. Without '=' find gives npos, and the huge count
  // left after subtracting 2 is cut by substr to the rest of the text: "--level=6" and "--level"
  // both give "level".
  const std::string_view name = arg.substr(2, arg.find('=') - 2);
  std::vector<const option*> matches;
  for (const option* o = LongOptions; o->name; ++o) {
    const std::string_view candidate = o->name;
    // A full name wins over prefixes and drops the matches collected so far. Otherwise each name
    // that begins with the typed text is kept, as getopt_long accepts unique prefixes.
    if (candidate == name) {
      matches = {o};
      break;
    }
    if (candidate.starts_with(name)) matches.push_back(o);
  }
  // The full name is shown even for a prefix: "--qui=1" gives "--quiet takes no value".
  if (matches.size() == 1 && matches[0]->has_arg == no_argument && arg.find('=') != std::string_view::npos) {
    return std::string("--") + matches[0]->name + " takes no value";
  }
  if (matches.size() > 1) {
    // Candidates come in table order: "--ver" gives "ambiguous option --ver (--verify,
    // --version)".
    std::string error = "ambiguous option --" + std::string(name) + " (";
    for (std::size_t i = 0; i < matches.size(); ++i) error += (i ? ", --" : "--") + std::string(matches[i]->name);
    return error + ")";
  }
  return "unknown option --" + std::string(name);
}

}  // namespace

// The lines that differ between the systems: how a disk is named, and how a job is stopped.
#ifdef _WIN32
constexpr char DiskNamesText[] = R"(
disks named \\.\PhysicalDriveN (N as --list-disks shows it).)";
constexpr char StopText[] = R"(Interrupting (Ctrl+C, Ctrl+Break, closing the console window, logging off or
shutting down) stops after the block in progress, also while a compressed image is being
finished or read back, and prints the report; the image is kept as NAME.part, cut so that
every reader sees it as incomplete, and an older NAME stays as it was. A closing window,
logoff or shutdown leaves only the few seconds Windows grants.)";
constexpr char StopStatusText[] = R"(  128+N  stopped: 130 Ctrl+C, 131 Ctrl+Break, 129 the console window closed, logoff
         or shutdown (the numbers of SIGINT, SIGQUIT and SIGHUP on Linux); the
         report of what was copied has been printed)";
#else
constexpr char DiskNamesText[] = R"(
disks named \\.\PhysicalDriveN (N as --list-disks shows it), or block device nodes
(/dev/sdb).)";
constexpr char StopText[] = R"(Interrupting (Ctrl+C, SIGINT, SIGTERM, SIGHUP) stops after the block in progress, also
while a compressed image is being finished or read back, and prints the report; the image
is kept as NAME.part, cut so that every reader sees it as incomplete, and an older NAME
stays as it was.)";
constexpr char StopStatusText[] = R"(  128+N  stopped by signal N (129 SIGHUP, 130 SIGINT, 143 SIGTERM); the report
         of what was copied has been printed)";
#endif

// Joins the common text with the three parts that differ by system. DiskNamesText brings its own
// leading line break and the common text goes on in its last line, while StopText starts on a
// fresh line. StopStatusText has no line break at its end, so one is added. The option
// descriptions are plain text: a changed range or default has to be changed here too.
std::string UsageText() {
  return std::string(R"(Usage: velbrook-cli [OPTIONS] SOURCE TARGET
       velbrook-cli --list-disks

Copies a whole disk or disk image, block by block, into another disk or image.
SOURCE and TARGET are image files (.dsk, .dsk.gz, .dsk.bz2, .dsk.zz, .dsk.zst, .dsk.xz),)") +
         DiskNamesText + R"( Any other source file (a downloaded os.img.xz, .img.gz, .img.zst, .zip,
.iso) is read as its content shows: gzip, bzip2, zlib, xz, zstd, zip or raw. A zip
entry is read as its content shows too: a compressed one (os.img.xz in os.zip) is
decoded; an archive or compressed data packed deeper is refused. A source named
NAME.part (an image a job left incomplete) is written only after a question.
Unreadable blocks of a source disk are written as zeros and the copy goes on.

Options:
  -c, --compress KIND  compress an image target: gzip, bzip2, zlib, zstd, xz or none
                       (default: what TARGET's extension says, else the window's setting)
  -l, --level N        compression level 1-9 (default: the window's setting)
      --threads N      compress on N threads, and read bzip2 on N threads (default:
                       one per processor online); a file written is the same single
                       stream whatever N is
  -y, --yes            answer yes to every question: writing onto a smaller disk,
                       replacing an existing image file, an image that may not fit,
                       writing an incomplete .part image, copying a disk mounted
                       for writing (without a terminal to ask
                       on and without --yes, the answer is no and the job is refused;
                       a mounted source is only warned of)
      --overwrite-partitioned
                       write over a target disk whose first sector is not empty (a
                       partition table): everything on it is lost. Without it the
                       question is asked on a terminal, and without one the job is
                       refused; --yes does not answer it
      --verify         read the target back after the copy and compare every block
                       with what was written (done for a disk target without asking;
                       an image is read back through its decompressor)
      --no-verify      do not read a disk target back
      --sha256         give the SHA-256 of the source's bytes in the report; an image
                       target also gets NAME.sha256 beside it, for `sha256sum -c`
  -q, --quiet          no progress line
      --list-disks     list the disks that can be copied, one per line:
                       path, model, size in bytes, device node, "removable" or
                       "fixed", and the first mount point ("swap", or "-" for a
                       disk not in use), tab-separated
  -h, --help           show this help
      --version        show the version

Short options may be grouped (-yq) and take their value attached (-l6); long ones
take it as --level=6 or --level 6. Put -- before a path that starts with '-'.

An image target's name gets the extension its compression calls for.
The log of the job goes to standard output; errors, questions and the progress line to
standard error. A closed standard output (| head) does not stop the job.
)" + StopText + R"(

Exit status:
  0      every source byte was copied
  1      the job was refused or could not start
  2      bad usage
  3      the job ended early (write failure, full target, damaged or truncated
         source, source disk removed, failed flush)
  4      copied to the end, but unreadable source blocks were written as zeros
  5      copied, but reading the target back found it otherwise than written
)" + StopStatusText + "\n";
}

ParsedCommandLine ParseCommandLine(int argc, char** argv) {
  ParsedCommandLine parsed;
  CliOptions& options = parsed.Options;

  // optind = 0 starts getopt_long afresh, also after an earlier call that stopped halfway
  // through a group of short options; its own messages are replaced by the ones below.
  optind = 0;
  opterr = 0;
  // With no arguments getopt_long is not called, and this value makes the operand count below come
  // out as 0.
  int first = argc;  // the first operand once the options are taken
  if (argc > 1) {
    for (int c; (c = getopt_long(argc, argv, ShortOptions, LongOptions, nullptr)) != -1;) {
      switch (c) {
        case 'c':
          options.Compression = CompressionByName(optarg);
          if (!options.Compression) {
            parsed.Error =
                std::string("unknown compression '") + optarg + "' (gzip, bzip2, zlib, zstd, xz or none)";
          }
          break;
        case 'l':
          // Exactly one character from '1' to '9' is taken, so "0", "10" and "6x" are all refused.
          if (std::strlen(optarg) == 1 && optarg[0] >= '1' && optarg[0] <= '9') {
            options.Level = optarg[0] - '0';
          } else {
            parsed.Error = std::string("the level must be a number from 1 to 9, not '") + optarg + "'";
          }
          break;
        case 'y':
          options.AssumeYes = true;
          break;
        case 'q':
          options.Quiet = true;
          break;
        case 'h':
          options.ShowHelp = true;
          break;
        case OptVersion:
          options.ShowVersion = true;
          break;
        case OptListDisks:
          options.ListDisks = true;
          break;
        case OptThreads: {
          const std::string_view text = optarg;
          unsigned value = 0;
          // At most four characters keep value at 9999 or less, so the sum cannot overflow. Once
          // digits is false it stays false: "12x" stops at 12 and is refused. "0012" passes as 12,
          // while "0", "1025" and an empty value are refused.
          bool digits = !text.empty() && text.size() <= 4;
          for (const char c : text) {
            digits = digits && c >= '0' && c <= '9';
            if (digits) value = value * 10 + static_cast<unsigned>(c - '0');
          }
          if (digits && value >= 1 && value <= MostThreads) {
            options.Threads = value;
          } else {
            parsed.Error = std::string("the thread count must be a number from 1 to ") + std::to_string(MostThreads) +
                           ", not '" + optarg + "'";
          }
          break;
        }
        case OptVerify:
        case OptNoVerify:
          options.Verify = c == OptVerify;
          break;
        case OptSha256:
          options.Sha256 = true;
          break;
        case OptOverwritePartitioned:
          options.OverwritePartitioned = true;
          break;
        case ':': {
          // A value given to an option that takes none comes here from MinGW's getopt_long
          // (glibc's reports it below): only then does the argument hold '='.
          const std::string_view arg = argv[optind - 1] ? argv[optind - 1] : "";
          if (arg.starts_with("--") && arg.find('=') != std::string_view::npos) {
            parsed.Error = LongOptionError(arg);
          } else {
            // optopt holds the value of the option that lacks its argument, so a closing "-l"
            // gives "--level needs a value".
            parsed.Error = LongNameOf(optopt) + " needs a value";
          }
          break;
        }
        default: {
          // An unknown short option leaves its letter in optopt; a long option that was
          // unknown, ambiguous or given a value it does not take is the argument just passed.
          const std::string_view arg = argv[optind - 1] ? argv[optind - 1] : "";
          // optopt is 0 for an unknown long option, 'q' for "--quiet=1" and at least 256 for
          // "--verify=1"; none of them counts as a short option. The test is needed because
          // getopt_long moves optind on only when a group is used up: at the x of "--quiet -xq"
          // the argument before optind is still "--quiet", which would otherwise be blamed.
          const bool shortOption = optopt != 0 && std::strchr(ShortOptions + 1, optopt) == nullptr && optopt < OptVersion;
          if (!shortOption && arg.starts_with("--")) {
            parsed.Error = LongOptionError(arg);
          } else {
            parsed.Error = std::string("unknown option -") + static_cast<char>(optopt);
          }
        }
      }
      // Checked after each option, so a later one cannot replace the first message. A bad option
      // after --help is still an error.
      if (!parsed.Error.empty()) return parsed;
    }
    // getopt_long has moved the operands behind the options by now. "velbrook-cli a.dsk -l6 b.dsk"
    // becomes "velbrook-cli -l6 a.dsk b.dsk" with optind 2, which leaves 4 - 2 = 2 operands.
    first = optind;
  }

  // These requests need no paths, so operands given with them are neither counted nor stored.
  if (options.ShowHelp || options.ShowVersion || options.ListDisks) return parsed;
  const int operands = argc - first;
  if (operands != 2) {
    parsed.Error = operands < 2 ? "SOURCE and TARGET are needed" : "too many arguments";
    return parsed;
  }
  options.Source = WideFromUtf8(argv[first]);
  options.Target = WideFromUtf8(argv[first + 1]);
  return parsed;
}

}  // namespace velbrook
