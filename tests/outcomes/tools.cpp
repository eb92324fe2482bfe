/*
 * Runs the standard command-line tools on files and turns their exit status and output into plain
 * answers for the checks. A file's codec is read from its first bytes, not its name; that codec
 * picks the decode command, which RunQuietly passes to the shell. File names go through
 * ShellQuoted before they enter a command line.
 */
#include "tools.h"

#include <openssl/evp.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "job.h"

namespace velbrook::outcomes {
namespace fs = std::filesystem;

// A single quote cannot be escaped inside single quotes, so each one closes the string, adds \'
// and opens it again: it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

int RunQuietly(const std::string& commandLine) {
  // The leading exec silences stderr for the whole line, the shell's own messages included. Stdout
  // is left alone, so the callers here redirect it themselves.
  const int status = std::system(("exec 2>/dev/null; " + commandLine).c_str());
  // -1 covers a shell that could not be started and one that a signal ended; callers that test for
  // 0 see both as failure.
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {
// Python raises an error on damaged or cut data and then exits with a non-zero status, which is
// how a bad "zz" file is noticed.
const char ZlibScript[] =
    "import sys, zlib; d = sys.stdin.buffer.read(); "
    "sys.stdout.buffer.write(zlib.decompress(d) if sys.argv[1] == 'd' else zlib.compress(d, 6))";

std::string DecodeCommand(const std::string& codec, const fs::path& file) {
  if (codec == "zz") return "python3 -c " + ShellQuoted(ZlibScript) + " d < " + ShellQuoted(file.string());
  return CodecTool(codec) + " -dc " + ShellQuoted(file.string());
}
}  // namespace

bool CompressWithTool(const std::string& codec, const fs::path& in, const fs::path& out) {
  std::string command;
  if (codec == "zz") command = "python3 -c " + ShellQuoted(ZlibScript) + " c";
  else if (codec == "zst") command = "zstd -q -c";
  else command = CodecTool(codec) + " -c";
  // Input arrives on stdin, so the tool never sees the file's name or replaces the file.
  return RunQuietly(command + " < " + ShellQuoted(in.string()) + " > " + ShellQuoted(out.string())) == 0;
}

std::string CodecOfContent(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  unsigned char head[6] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  // A missing or short file gives a small count, and the length tests below then keep the zero
  // filling from being compared.
  const auto got = in.gcount();
  if (got >= 2 && head[0] == 0x1f && head[1] == 0x8b) return "gz";
  if (got >= 3 && head[0] == 'B' && head[1] == 'Z' && head[2] == 'h') return "bz2";
  if (got >= 6 && head[0] == 0xfd && head[1] == '7' && head[2] == 'z' && head[3] == 'X' && head[4] == 'Z') return "xz";
  if (got >= 4 && head[0] == 0x28 && head[1] == 0xb5 && head[2] == 0x2f && head[3] == 0xfd) return "zst";
  // A zlib header read as a big-endian number is a multiple of 31: 0x78 0x9c is 30876 = 31 * 996.
  if (got >= 2 && head[0] == 0x78 && (head[0] * 256 + head[1]) % 31 == 0) return "zz";
  return "";
}

std::optional<test::Bytes> DecodeWithTool(const fs::path& file) {
  const std::string codec = CodecOfContent(file);
  if (codec.empty()) return test::readFile(file);
  // Beside the work folders, not in them: the file may sit on a full or read-only file system.
  const fs::path out = fs::temp_directory_path() / "decoded";
  const bool decoded = RunQuietly(DecodeCommand(codec, file) + " > " + ShellQuoted(out.string())) == 0;
  std::optional<test::Bytes> bytes;
  // Output is read only after status 0, because a tool may write part of the data before it finds
  // the damage.
  if (decoded) bytes = test::readFile(out);
  std::error_code ignored;
  fs::remove(out, ignored);
  return bytes;
}

bool ToolFindsWhole(const fs::path& file) {
  const std::string codec = CodecOfContent(file);
  // Without the magic bytes of any compressed form (an empty file among them), no tool of one
  // takes the file for a whole image.
  if (codec.empty()) return false;
  return RunQuietly(DecodeCommand(codec, file) + " > /dev/null") == 0;
}

std::string Sha256Hex(const test::Bytes& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  char two[3];
  for (unsigned i = 0; i < length; ++i) {
    // Two digits and the closing NUL fill the three bytes; %02x keeps leading zeros, so 10 gives
    // "0a".
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

}  // namespace velbrook::outcomes
