#pragma once
// The window's stored settings on Windows, read from the registry where the window keeps them,
// for the console program. Like SettingsFile it never writes: the console program leaves the
// window's settings as they are.

#include <optional>
#include <string>

#include "engine/settings/settings_store.h"

namespace velbrook {

// The key below HKEY_CURRENT_USER that holds the window's settings, one value per setting.
inline constexpr wchar_t UserSettingsKey[] = L"Software\\Velbrook\\Velbrook";

class SettingsRegistry : public SettingsStore {
 public:
  // `key` below HKEY_CURRENT_USER. A key that is missing or cannot be opened counts as empty.
  explicit SettingsRegistry(std::wstring key = UserSettingsKey);

  // A REG_DWORD reads as its number (taken as signed, as the window stores it); a REG_SZ that
  // is a whole number in the int range reads as that number; any other value reads as missing.
  [[nodiscard]] std::optional<int> ReadInt(const std::string& name) const override;
  void WriteInt(const std::string&, int) override {}

 private:
  std::wstring Key;
};

}  // namespace velbrook
