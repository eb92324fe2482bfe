/*
 * Words a failure and recognises a full disk on Windows, where the Win32 flag decides which of two
 * code tables a number is looked up in.
 */
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "engine/base/system_error.h"
#include "engine/base/text_encoding.h"

namespace velbrook {
namespace {

// The system's message for a Win32 code in the user's language, without its line break.
std::wstring Win32Text(DWORD code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the
  // third-last pointer, hence the cast.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = length > 0 ? std::wstring(text, length) : std::wstring();
  // Only after the copy above; on failure the pointer is still null, which LocalFree accepts.
  LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
    message.pop_back();
  }
  if (message.empty()) message = L"Error " + std::to_wstring(code);
  return message;
}

}  // namespace

std::wstring SystemErrorText(const SystemError& error) {
  if (error.Win32) return Win32Text(static_cast<DWORD>(error.Code));
  wchar_t buffer[256] = {};
  if (_wcserror_s(buffer, sizeof buffer / sizeof buffer[0], error.Code) != 0) {
    return L"Error " + std::to_wstring(error.Code);
  }
  return buffer;
}

bool NoSpaceError(const SystemError& error) {
  // The tables number the same condition differently: 112 in Win32, 28 as ENOSPC.
  if (error.Win32) return error.Code == ERROR_DISK_FULL || error.Code == ERROR_HANDLE_DISK_FULL;
  return error.Code == ENOSPC;
}

}  // namespace velbrook
