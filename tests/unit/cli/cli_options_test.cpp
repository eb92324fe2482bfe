// The command line as getopt_long reads it, and the messages for bad usage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_options.h"
#include "engine/base/text_encoding.h"

namespace velbrook {
namespace {

// Parses `args` (without the program name) from a writable argv, as main() receives it.
ParsedCommandLine Parse(std::vector<std::string> args) {
  // The option reader starts at argv[1], so the program name must stand at argv[0] or the first
  // argument of a case would be skipped. Parse({}) therefore passes a count of 1, not 0.
  args.insert(args.begin(), "velbrook-cli");
  // The pointers are taken only after the insert above, which may move the strings. They point
  // into `args`, which lives until the parse has returned.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  // As in main(), the closing null is not counted: {"src", "dst"} gives a count of 3 and an array
  // of 4 pointers.
  argv.push_back(nullptr);
  return ParseCommandLine(static_cast<int>(args.size()), argv.data());
}

// What was parsed, in a few words: the operands, then each option that was set.
std::string Describe(const CliOptions& o) {
  // Indexed by the numeric value of the compression, so the order must follow the enumerators and
  // a new one needs its name here, or the lookup reads past the end. The order differs from that
  // of the list in the error message.
  static const char* const names[] = {"gzip", "bzip2", "zlib", "none", "zstd", "xz"};
  std::string text = "'" + Utf8FromWide(o.Source) + "' '" + Utf8FromWide(o.Target) + "'";
  // The order of the text is fixed here and does not follow the command line: "-ql6" is described
  // as "level=6 quiet".
  if (o.Compression) text += std::string(" compress=") + names[static_cast<int>(*o.Compression)];
  if (o.Level) text += " level=" + std::to_string(*o.Level);
  if (o.Threads) text += " threads=" + std::to_string(*o.Threads);
  // Verify has three states. Unset prints nothing, so the default can be told from an explicit
  // --no-verify.
  if (o.Verify) text += *o.Verify ? " verify" : " no-verify";
  if (o.Sha256) text += " sha256";
  if (o.AssumeYes) text += " yes";
  if (o.Quiet) text += " quiet";
  if (o.ShowHelp) text += " help";
  if (o.ShowVersion) text += " version";
  if (o.ListDisks) text += " list-disks";
  return text;
}

// Describe prints whatever is set, so an option that is set by mistake fails a case just as a
// missing one does. Help, version and the disk list lift the need for two operands, and the
// operands then stay empty: "-yh only-one" parses without an error and gives '' ''.
TEST(ParseCommandLine, OptionsAreReadAsGetoptLongReadsThem) {
  const struct {
    std::vector<std::string> Args;
    const char* Parsed;
  } cases[] = {
      {{"src", "dst"}, "'src' 'dst'"},
      {{"-yq", "src", "dst"}, "'src' 'dst' yes quiet"},
      {{"-l6", "src", "dst"}, "'src' 'dst' level=6"},
      {{"-l", "6", "src", "dst"}, "'src' 'dst' level=6"},
      {{"-ql6", "src", "dst"}, "'src' 'dst' level=6 quiet"},
      {{"-cgzip", "src", "dst"}, "'src' 'dst' compress=gzip"},
      {{"--level=6", "--compress=none", "src", "dst"}, "'src' 'dst' compress=none level=6"},
      {{"--level", "9", "--compress", "bzip2", "src", "dst"}, "'src' 'dst' compress=bzip2 level=9"},
      {{"--comp=zlib", "--qu", "src", "dst"}, "'src' 'dst' compress=zlib quiet"},  // unique prefixes
      {{"-c", "zstd", "-l1", "src", "dst"}, "'src' 'dst' compress=zstd level=1"},
      {{"-cxz", "src", "dst"}, "'src' 'dst' compress=xz"},
      {{"--compress=xz", "--level=9", "src", "dst"}, "'src' 'dst' compress=xz level=9"},
      {{"src", "-y", "dst", "--quiet"}, "'src' 'dst' yes quiet"},                // options after operands
      {{"--", "-src", "--yes"}, "'-src' '--yes'"},
      {{"-y", "--", "src", "-"}, "'src' '-' yes"},
      {{"-", "dst"}, "'-' 'dst'"},
      {{"-h"}, "'' '' help"},
      {{"-yh", "only-one"}, "'' '' yes help"},
      {{"--version"}, "'' '' version"},
      {{"--list-disks"}, "'' '' list-disks"},
      {{"--list"}, "'' '' list-disks"},
      {{"--threads", "3", "--sha256", "src", "dst"}, "'src' 'dst' threads=3 sha256"},
      {{"--threads=1024", "src", "dst"}, "'src' 'dst' threads=1024"},
      {{"--verify", "--no-verify", "src", "dst"}, "'src' 'dst' no-verify"},  // the last one counts
      {{"--no-v", "--verify", "src", "dst"}, "'src' 'dst' verify"},
  };
  for (const auto& c : cases) {
    // The cases share the same two checks, so the trace is what tells which of them failed.
    SCOPED_TRACE(c.Parsed);
    const ParsedCommandLine parsed = Parse(c.Args);
    EXPECT_EQ(parsed.Error, "");
    EXPECT_EQ(Describe(parsed.Options), c.Parsed);
  }
}

// The first mistake is the one reported: "-yx" gets past y and both "-yx" and "-xy" name x. A
// short option is reported under its long name, as "-l" at the end gives "--level needs a value".
// An option that needs a value takes the next argument whatever it looks like, so "-l -q"
// complains about the level '-q'.
TEST(ParseCommandLine, BadUsageSaysWhatWasWrong) {
  const struct {
    std::vector<std::string> Args;
    const char* Error;
  } cases[] = {
      {{}, "SOURCE and TARGET are needed"},
      {{"src"}, "SOURCE and TARGET are needed"},
      {{"a", "b", "c"}, "too many arguments"},
      {{"--", "a", "b", "-c"}, "too many arguments"},
      {{"-x", "a", "b"}, "unknown option -x"},
      {{"-yx", "a", "b"}, "unknown option -x"},
      {{"-xy", "a", "b"}, "unknown option -x"},
      {{"-:", "a", "b"}, "unknown option -:"},
      {{"--frobnicate=1", "a", "b"}, "unknown option --frobnicate"},
      {{"--l", "a", "b"}, "ambiguous option --l (--level, --list-disks)"},
      {{"--yes=no", "a", "b"}, "--yes takes no value"},
      {{"--version=2", "a", "b"}, "--version takes no value"},
      {{"a", "b", "--level"}, "--level needs a value"},
      {{"a", "b", "-l"}, "--level needs a value"},
      {{"a", "b", "-c"}, "--compress needs a value"},
      {{"-l0", "a", "b"}, "the level must be a number from 1 to 9, not '0'"},
      {{"--level=10", "a", "b"}, "the level must be a number from 1 to 9, not '10'"},
      {{"-l", "-q", "a", "b"}, "the level must be a number from 1 to 9, not '-q'"},
      {{"--compress=", "a", "b"}, "unknown compression '' (gzip, bzip2, zlib, zstd, xz or none)"},
      {{"-c", "lzma", "a", "b"}, "unknown compression 'lzma' (gzip, bzip2, zlib, zstd, xz or none)"},
      {{"-c", "XZ", "a", "b"}, "unknown compression 'XZ' (gzip, bzip2, zlib, zstd, xz or none)"},
      {{"-c", "zst", "a", "b"}, "unknown compression 'zst' (gzip, bzip2, zlib, zstd, xz or none)"},
      {{"--threads=0", "a", "b"}, "the thread count must be a number from 1 to 1024, not '0'"},
      {{"--threads", "1025", "a", "b"}, "the thread count must be a number from 1 to 1024, not '1025'"},
      {{"--threads", "two", "a", "b"}, "the thread count must be a number from 1 to 1024, not 'two'"},
      {{"--ver", "a", "b"}, "ambiguous option --ver (--verify, --version)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Error);
    // Only the message is compared. What the options hold after a failed parse is left open.
    EXPECT_EQ(Parse(c.Args).Error, c.Error);
  }
}

// getopt_long keeps its place in global state between calls, including a place inside a group such
// as "-xq". ParseCommandLine has to reset it each time, as these calls all run in one process.
TEST(ParseCommandLine, EachCallStartsAfresh) {
  // The first call stops inside a group of short options; the next must not go on from there.
  ASSERT_EQ(Parse({"-xq", "a", "b"}).Error, "unknown option -x");
  const ParsedCommandLine next = Parse({"src", "dst"});
  EXPECT_EQ(next.Error, "");
  // True here would mean that the q left over from "-xq" was read by this call.
  EXPECT_FALSE(next.Options.Quiet);
  EXPECT_EQ(next.Options.Target, L"dst");
  // Nothing but the program name, and not even that.
  EXPECT_EQ(Parse({}).Error, "SOURCE and TARGET are needed");
  // With a count of 0 even argv[0] is null, so the parser may not use the program name without
  // looking at the count first.
  char* none[] = {nullptr};
  EXPECT_EQ(ParseCommandLine(0, none).Error, "SOURCE and TARGET are needed");
}

}  // namespace
}  // namespace velbrook
