// The standard descriptors 0, 1 and 2, in UTF-8.
#include "console_output.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "engine/base/text_encoding.h"

namespace velbrook {

bool WriteText(OutputStream stream, std::wstring_view text) {
  const int fd = stream == OutputStream::Out ? STDOUT_FILENO : STDERR_FILENO;
  const std::string bytes = Utf8FromWide(text);
  // write may take only part of the bytes: after 3 of 10 the next call offers the other 7. EINTR
  // means a signal came before any byte was taken, so the same piece is offered again.
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

// With SIGPIPE ignored, writing to a closed pipe fails with EPIPE, and WriteText returns false.
void KeepRunningWhenOutputCloses() { ::signal(SIGPIPE, SIG_IGN); }

bool InputIsTerminal() { return ::isatty(STDIN_FILENO) != 0; }

bool ErrorIsTerminal() { return ::isatty(STDERR_FILENO) != 0; }

std::wstring ClearLineText() { return L"\r\x1b[K"; }

std::wstring ReadTerminalLine() {
  std::string line;
  std::getline(std::cin, line);
  return WideFromUtf8(line);
}

}  // namespace velbrook
