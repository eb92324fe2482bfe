// The window keeps its settings in the registry, one value per setting below the user's key.
#include <windows.h>

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/settings/settings_registry.h"
#include "engine/base/text_encoding.h"

namespace velbrook {
namespace {

class OpenKey {
 public:
  explicit OpenKey(const std::wstring& key) {
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_QUERY_VALUE, &Handle) != ERROR_SUCCESS) Handle = nullptr;
  }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  ~OpenKey() {
    if (Handle != nullptr) ::RegCloseKey(Handle);
  }

  [[nodiscard]] HKEY Get() const { return Handle; }

 private:
  HKEY Handle = nullptr;
};

// The same reading as the settings files': white space around the number is ignored, a '+'
// is allowed, anything else (a fraction, a second number, a value beyond int) is no number.
std::optional<int> WholeNumber(std::wstring_view text) {
  std::string narrow;
  for (const wchar_t unit : text) {
    if (unit == L'\0') break;  // the stored text may end in its NUL, or in several
    if (unit > 0x7F) return std::nullopt;
    narrow.push_back(static_cast<char>(unit));
  }
  const auto first = narrow.find_first_not_of(" \t");
  if (first == std::string::npos) return std::nullopt;
  std::string_view number = std::string_view(narrow).substr(first, narrow.find_last_not_of(" \t") + 1 - first);
  if (number.size() > 1 && number.front() == '+' && number[1] != '-') number.remove_prefix(1);
  int value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

}  // namespace

SettingsRegistry::SettingsRegistry(std::wstring key) : Key(std::move(key)) {}

std::optional<int> SettingsRegistry::ReadInt(const std::string& name) const {
  const OpenKey key(Key);
  if (key.Get() == nullptr) return std::nullopt;
  const std::wstring valueName = WideFromUtf8(name);
  DWORD type = 0;
  DWORD size = 0;
  if (::RegQueryValueExW(key.Get(), valueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  if (type == REG_DWORD && size == sizeof(DWORD)) {
    DWORD number = 0;
    if (::RegQueryValueExW(key.Get(), valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&number), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD) {
      return std::nullopt;
    }
    // Stored as 32 bits without a sign; the window writes a negative int as its two's complement.
    return static_cast<int>(number);
  }
  if (type == REG_SZ) {
    // Room for a NUL the stored text may lack; the value may also change between the two calls.
    std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
    DWORD bytes = static_cast<DWORD>((text.size() - 1) * sizeof(wchar_t));
    if (::RegQueryValueExW(key.Get(), valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes) !=
            ERROR_SUCCESS ||
        type != REG_SZ) {
      return std::nullopt;
    }
    return WholeNumber(std::wstring_view(text.data(), bytes / sizeof(wchar_t)));
  }
  return std::nullopt;
}

}  // namespace velbrook
