#pragma once
// The operating system's reason for a failure, as the system gave it: an errno value from the C
// library or POSIX, or on Windows a Win32 error code (GetLastError). Both kinds occur on
// Windows, where the C library keeps errno beside the system's own codes, so a bare int could
// not say which table its text comes from.
//
// An int converts to an errno reason, so `result.Error = errno` and `error == ENOSPC` read as
// they always did; a Win32 code never equals an errno value.

#include <cstdint>
#include <ostream>
#include <string>
#include <system_error>

namespace velbrook {

struct SystemError {
  int Code = 0;        // 0: no error
  bool Win32 = false;  // Code is a Win32 error code, not an errno value

  constexpr SystemError() = default;
  // NOLINTNEXTLINE(google-explicit-constructor): errno values are the common case
  constexpr SystemError(int errnoValue) : Code(errnoValue) {}

  [[nodiscard]] static constexpr SystemError FromWin32(std::uint32_t code) {
    SystemError error;
    error.Code = static_cast<int>(code);
    error.Win32 = code != 0;
    return error;
  }

  [[nodiscard]] constexpr bool Failed() const { return Code != 0; }
  constexpr explicit operator bool() const { return Code != 0; }
  friend constexpr bool operator==(const SystemError&, const SystemError&) = default;
};

// For logs and test failures: "errno 28", "Win32 error 112".
inline std::ostream& operator<<(std::ostream& out, const SystemError& error) {
  return out << (error.Win32 ? "Win32 error " : "errno ") << error.Code;
}

// The system's text for the reason, e.g. "Permission denied" or "The device is not ready.".
[[nodiscard]] std::wstring SystemErrorText(const SystemError& error);

// The reason a library's error code carries: the generic category holds errno values, the
// system category holds errno values on POSIX systems and Win32 codes on Windows. No error
// for an empty code; `fallback` (an errno value) stands in for a code of another category.
[[nodiscard]] SystemError SystemErrorOf(const std::error_code& code, int fallback);

// The rule behind both SystemErrorOf: a code's value and which of the two categories it is of.
[[nodiscard]] SystemError SystemErrorOfCategory(int value, bool generic, bool system, int fallback);

// Whether the reason says the device is full: ENOSPC, or on Windows ERROR_DISK_FULL and
// ERROR_HANDLE_DISK_FULL.
[[nodiscard]] bool NoSpaceError(const SystemError& error);

}  // namespace velbrook
