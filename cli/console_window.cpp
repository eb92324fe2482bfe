#include "console_window.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "text_encoding.h"

namespace velbrook {
namespace {

void WriteUtf8(std::FILE* stream, const std::wstring& text) {
  const std::string bytes = Utf8FromWide(text);
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  std::fflush(stream);
}

// The log pane's lines end in CR LF; a console's in LF.
std::wstring ConsoleLines(std::wstring text) {
  for (std::size_t at; (at = text.find(L"\r\n")) != std::wstring::npos;) text.erase(at, 1);
  return text;
}

}  // namespace

ConsoleWindow::ConsoleWindow(bool assumeYes, bool showProgress) : AssumeYes(assumeYes), ShowProgress(showProgress) {
  if (::pipe2(FinishPipe, O_CLOEXEC) != 0) FinishPipe[0] = FinishPipe[1] = -1;
}

ConsoleWindow::~ConsoleWindow() {
  for (int fd : FinishPipe) {
    if (fd >= 0) ::close(fd);
  }
}

void ConsoleWindow::PostJobFinished() {
  const char message = 1;
  while (::write(FinishPipe[1], &message, 1) < 0 && errno == EINTR) {
  }
}

void ConsoleWindow::TakeFinished() {
  char message = 0;
  while (::read(FinishPipe[0], &message, 1) < 0 && errno == EINTR) {
  }
}

void ConsoleWindow::ReplaceLog(const std::wstring& text) {
  ClearProgressLine();
  WriteUtf8(stdout, ConsoleLines(text));
}

void ConsoleWindow::AppendLog(const std::wstring& line) {
  ClearProgressLine();
  WriteUtf8(stdout, ConsoleLines(line) + L"\n");
}

void ConsoleWindow::ShowError(const std::wstring& text) {
  ClearProgressLine();
  WriteUtf8(stderr, L"Error: " + text + L"\n");
}

Answer ConsoleWindow::AskTruncate(const std::wstring& text) {
  return AskYesNo(text, L"pass --yes to write anyway");
}

Answer ConsoleWindow::AskReplace(const std::wstring& text) {
  return AskYesNo(text, L"pass --yes to replace it");
}

Answer ConsoleWindow::AskYesNo(const std::wstring& text, const std::wstring& howToGoOn) {
  if (AssumeYes) return Answer::Ok;
  if (!::isatty(STDIN_FILENO)) {
    Refused = true;
    WriteUtf8(stderr, L"velbrook-cli: " + text + L"\nNo terminal to ask on, so the answer is Cancel; " + howToGoOn +
                          L".\n");
    return Answer::Cancel;
  }
  WriteUtf8(stderr, text + L" [y/N] ");
  // The job loop receives Ctrl+C as a stop request; at the question nothing has been written
  // yet, so it simply ends the program as it would anywhere else.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
  std::string answer;
  std::getline(std::cin, answer);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  if (answer == "y" || answer == "Y" || answer == "yes") return Answer::Ok;
  Refused = true;
  return Answer::Cancel;
}

void ConsoleWindow::DrawProgress() {
  if (!ShowProgress) return;
  std::wstring line = StatusText.empty() ? JobTitleText : StatusText;
  line += L"  " + CopiedText;
  if (!SpeedText.empty()) line += L"  " + SpeedText;
  WriteUtf8(stderr, L"\r\x1b[K" + line);
  ProgressShown = true;
}

void ConsoleWindow::ClearProgressLine() {
  if (!ProgressShown) return;
  WriteUtf8(stderr, L"\r\x1b[K");
  ProgressShown = false;
}

void ConsoleWindow::StopTimer() { ClearProgressLine(); }

}  // namespace velbrook
