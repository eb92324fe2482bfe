#include <cerrno>
#include <cstring>

#include "engine/base/system_error.h"
#include "engine/base/text_encoding.h"

namespace velbrook {

std::wstring SystemErrorText(const SystemError& error) {
  char buffer[256] = {};
  // The GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(error.Code, buffer, sizeof buffer);
  return WideFromUtf8(text ? text : buffer);
}

bool NoSpaceError(const SystemError& error) { return error == SystemError(ENOSPC); }

}  // namespace velbrook
