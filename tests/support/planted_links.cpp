/*
 * Lets a test running as root create symbolic links owned by another user, by running ln through
 * the shell under setpriv. The folder has to be opened with MakeSharedFolder, or be writable
 * already, before a link is planted in it.
 */
#include "support/planted_links.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace velbrook::test {
namespace fs = std::filesystem;
namespace {

const char* const SetPriv = "/usr/bin/setpriv";

// Closes the quotes around each apostrophe so the shell takes the path as one word: it's becomes
// 'it'\''s'.
std::string Quoted(const fs::path& path) {
  std::string quoted = "'";
  for (const char c : path.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

bool CanPlantLinks() { return ::geteuid() == 0 && fs::exists(SetPriv); }

void PlantLinkAsNobody(const fs::path& target, const fs::path& link) {
  const std::string command = std::string(SetPriv) + " --reuid=nobody --regid=nogroup --clear-groups ln -s " +
                              Quoted(target) + " " + Quoted(link);
  const int status = std::system(command.c_str());
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("could not plant the link " + link.string() + " as nobody");
  }
}

void MakeSharedFolder(const fs::path& path) {
  fs::create_directories(path);
  // Set explicitly because the umask trims the mode of a newly created folder.
  fs::permissions(path, fs::perms::all);
  // The folder above it (a scratch folder of the test's) lets nobody through.
  fs::permissions(path.parent_path(), fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
}

}  // namespace velbrook::test
