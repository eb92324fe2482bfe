#pragma once
// The reason a Boost library's error code carries, told apart as SystemErrorOf does for the
// standard library's: Boost's system category holds Win32 codes on Windows.

#include <boost/system/error_code.hpp>

#include "engine/base/system_error.h"

namespace velbrook {

[[nodiscard]] inline SystemError SystemErrorOf(const boost::system::error_code& code, int fallback) {
  if (!code) return {};
  return SystemErrorOfCategory(code.value(), code.category() == boost::system::generic_category(),
                               code.category() == boost::system::system_category(), fallback);
}

}  // namespace velbrook
