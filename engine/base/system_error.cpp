/*
 * Sorts a library's error value into an errno reason or a Win32 one by the category it came with,
 * since the number alone does not tell them apart.
 */
#include "engine/base/system_error.h"

namespace velbrook {

SystemError SystemErrorOfCategory(int value, bool generic, bool system, int fallback) {
  if (generic) return SystemError(value);
  if (system) {
#ifdef _WIN32
    return SystemError::FromWin32(static_cast<std::uint32_t>(value));
#else
    return SystemError(value);
#endif
  }
  // Another category's numbers belong to neither table, so the value itself is dropped.
  return SystemError(fallback);
}

SystemError SystemErrorOf(const std::error_code& code, int fallback) {
  if (!code) return {};
  return SystemErrorOfCategory(code.value(), code.category() == std::generic_category(),
                               code.category() == std::system_category(), fallback);
}

}  // namespace velbrook
