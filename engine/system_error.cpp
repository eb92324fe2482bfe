/*
 * Converts a std::error_code to a SystemError; values of a category other than generic or system
 * have no known meaning here and become the fallback.
 */
#include "system_error.h"

namespace velbrook {

SystemError SystemErrorOf(const std::error_code& code, int fallback) {
  if (!code) return {};
  if (code.category() == std::generic_category()) return SystemError(code.value());
  if (code.category() == std::system_category()) {
#ifdef _WIN32
    return SystemError::FromWin32(static_cast<std::uint32_t>(code.value()));
#else
    return SystemError(code.value());
#endif
  }
  return SystemError(fallback);
}

}  // namespace velbrook
