#pragma once
// The reason a Boost library's error code carries, told apart as SystemErrorOf does for the
// standard library's: Boost's system category holds Win32 codes on Windows.

#include <boost/system/error_code.hpp>

#include "system_error.h"

namespace velbrook {

[[nodiscard]] inline SystemError SystemErrorOf(const boost::system::error_code& code, int fallback) {
  if (!code) return {};
  if (code.category() == boost::system::generic_category()) return SystemError(code.value());
  if (code.category() == boost::system::system_category()) {
#ifdef _WIN32
    return SystemError::FromWin32(static_cast<std::uint32_t>(code.value()));
#else
    return SystemError(code.value());
#endif
  }
  return SystemError(fallback);
}

}  // namespace velbrook
