// The toolkit keeps a user's settings under the XDG configuration folders: the program's own file,
// then the organization's, first in the user's folder and then in each system folder.
#include <cstdlib>
#include <sstream>

#include "engine/settings/settings_file.h"

namespace velbrook {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

std::vector<std::filesystem::path> UserSettingsFiles() {
  std::vector<std::filesystem::path> folders;
  if (const std::string home = Environment("XDG_CONFIG_HOME"); !home.empty()) {
    folders.emplace_back(home);
  } else if (const std::string user = Environment("HOME"); !user.empty()) {
    folders.emplace_back(std::filesystem::path(user) / ".config");
  }
  std::string systemFolders = Environment("XDG_CONFIG_DIRS");
  if (systemFolders.empty()) systemFolders = "/etc/xdg";
  std::istringstream list(systemFolders);
  for (std::string folder; std::getline(list, folder, ':');) {
    if (!folder.empty()) folders.emplace_back(folder);
  }

  std::vector<std::filesystem::path> files;
  for (const auto& folder : folders) {
    files.push_back(folder / "Velbrook" / "Velbrook.conf");
    files.push_back(folder / "Velbrook.conf");
  }
  return files;
}

}  // namespace velbrook
