#pragma once
// The window's stored settings, read without the window's toolkit: the console program uses
// this so that it starts light (it loads no GUI library, and with it no Unicode or event-loop
// library). The files are the toolkit's INI files; only top-level keys ("[General]") are read.
// It never writes: the console program leaves the window's settings as they are.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/settings/settings_store.h"

namespace velbrook {

class SettingsFile : public SettingsStore {
 public:
  // `files` in the order they are searched: the first file that has a key gives its value.
  // A file that is missing or unreadable counts as empty.
  explicit SettingsFile(const std::vector<std::filesystem::path>& files);

  // A value that is not a whole number in the int range reads as missing.
  [[nodiscard]] std::optional<int> ReadInt(const std::string& name) const override;
  void WriteInt(const std::string&, int) override {}

 private:
  std::map<std::string, std::string> Values;  // top-level key -> unquoted, trimmed text
};

// Where the window keeps its settings for this user, in search order (one file per OS).
[[nodiscard]] std::vector<std::filesystem::path> UserSettingsFiles();

}  // namespace velbrook
