// The standard handles: WriteConsoleW and ReadConsoleW for a console window, UTF-8 otherwise.
#include "console_output.h"

#include <windows.h>

#include <algorithm>
#include <iterator>

#include "engine/base/text_encoding.h"

namespace velbrook {
namespace {

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

bool WriteToConsole(HANDLE console, std::wstring_view text) {
  // Older consoles take a limited amount per call; a piece never ends inside a surrogate pair.
  constexpr std::size_t Piece = 8192;
  while (!text.empty()) {
    std::size_t size = std::min(text.size(), Piece);
    if (size < text.size() && IS_HIGH_SURROGATE(text[size - 1])) --size;
    DWORD written = 0;
    if (!::WriteConsoleW(console, text.data(), static_cast<DWORD>(size), &written, nullptr) || written == 0) {
      return false;
    }
    text.remove_prefix(written);
  }
  return true;
}

bool WriteBytes(HANDLE file, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data() + done, size, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return true;
}

}  // namespace

bool WriteText(OutputStream stream, std::wstring_view text) {
  const HANDLE handle = ::GetStdHandle(stream == OutputStream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  if (IsConsole(handle)) return WriteToConsole(handle, text);
  return WriteBytes(handle, Utf8FromWide(text));
}

// A write to a closed pipe fails with ERROR_NO_DATA; nothing ends the program.
void KeepRunningWhenOutputCloses() {}

bool InputIsTerminal() { return IsConsole(::GetStdHandle(STD_INPUT_HANDLE)); }

bool ErrorIsTerminal() { return IsConsole(::GetStdHandle(STD_ERROR_HANDLE)); }

// A console since Windows 10 understands the terminal's sequences once asked to; an older one
// gets the line overwritten with spaces.
std::wstring ClearLineText() {
  static const std::wstring text = [] {
    const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (::GetConsoleMode(err, &mode) && ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
                                         ::SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING))) {
      return std::wstring(L"\r\x1b[K");
    }
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const int width = ::GetConsoleScreenBufferInfo(err, &info) ? info.dwSize.X : 80;
    return L"\r" + std::wstring(static_cast<std::size_t>(std::max(width - 1, 0)), L' ') + L"\r";
  }();
  return text;
}

std::wstring ReadTerminalLine() {
  const HANDLE input = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) return {};
  // The answer is typed as a line and shown as it is typed, whatever mode the console was left
  // in; Ctrl+C stays a stop request instead of a character.
  DWORD mode = 0;
  const bool hasMode = ::GetConsoleMode(input, &mode);
  if (hasMode) ::SetConsoleMode(input, mode | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
  std::wstring line;
  wchar_t buffer[256];
  DWORD got = 0;
  while (line.find(L'\n') == std::wstring::npos &&
         ::ReadConsoleW(input, buffer, static_cast<DWORD>(std::size(buffer)), &got, nullptr) && got > 0) {
    line.append(buffer, got);
  }
  if (hasMode) ::SetConsoleMode(input, mode);
  ::CloseHandle(input);
  line.erase(std::min(line.find_first_of(L"\r\n"), line.size()));
  return line;
}

}  // namespace velbrook
