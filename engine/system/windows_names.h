#pragma once
// Names on Windows compare without regard to letter case: `\\.\physicaldrive3` is
// `\\.\PhysicalDrive3`, `\\.\PIPE\x` a pipe.

#include <cwctype>
#include <string_view>

namespace velbrook {

[[nodiscard]] inline bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::towlower(text[i]) != std::towlower(prefix[i])) return false;
  }
  return true;
}

}  // namespace velbrook
