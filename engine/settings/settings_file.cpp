#include "engine/settings/settings_file.h"

#include <charconv>
#include <fstream>

#include <boost/algorithm/string/trim.hpp>

namespace velbrook {
namespace {

// Text up to an unquoted ';' (a comment), trimmed, with one pair of surrounding quotes removed.
std::string ValueText(const std::string& raw) {
  std::string value;
  bool quoted = false;
  for (const char c : raw) {
    if (c == '"') quoted = !quoted;
    if (c == ';' && !quoted) break;
    value += c;
  }
  boost::algorithm::trim(value);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return value;
}

// The top-level keys of one INI file: those before any section and those in [General].
std::map<std::string, std::string> TopLevelValues(const std::filesystem::path& file) {
  std::map<std::string, std::string> values;
  std::ifstream in(file);
  bool topLevel = true;
  std::string line;
  while (std::getline(in, line)) {
    boost::algorithm::trim(line);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      topLevel = line == "[General]";
      continue;
    }
    const auto equals = line.find('=');
    if (!topLevel || equals == std::string::npos) continue;
    values[boost::algorithm::trim_copy(line.substr(0, equals))] = ValueText(line.substr(equals + 1));
  }
  return values;
}

}  // namespace

SettingsFile::SettingsFile(const std::vector<std::filesystem::path>& files) {
  for (const auto& file : files) Values.merge(TopLevelValues(file));  // merge keeps the earlier file's key
}

std::optional<int> SettingsFile::ReadInt(const std::string& name) const {
  const auto found = Values.find(name);
  if (found == Values.end()) return std::nullopt;
  std::string_view text = found->second;
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  int number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return number;
}

}  // namespace velbrook
