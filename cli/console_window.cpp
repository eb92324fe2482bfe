/*
 * Shows a job's log, errors and progress on the standard streams and answers its questions from
 * the options or the terminal. Log text passes through ConsoleLines to lose its carriage returns.
 * Questions end in AskOnTerminal unless AssumeYes, OverwritePartitioned or a missing terminal has
 * settled them. DrawProgress joins the stored texts into one unfinished line and sets
 * ProgressShown, and the methods that print clear that line first.
 */
#include "console_window.h"

#include <string>

#include "disks/disk_description.h"

namespace velbrook {
namespace {

// The log pane's lines end in CR LF; a console's in LF.
std::wstring ConsoleLines(std::wstring text) {
  // Each pass removes one CR that stands before an LF, so "a\r\nb" becomes "a\nb"; a CR on its own
  // stays.
  for (std::size_t at; (at = text.find(L"\r\n")) != std::wstring::npos;) text.erase(at, 1);
  return text;
}

}  // namespace

ConsoleWindow::ConsoleWindow(bool assumeYes, bool showProgress) : AssumeYes(assumeYes), ShowProgress(showProgress) {}

void ConsoleWindow::ReplaceLog(const std::wstring& text) {
  ClearProgressLine();
  // The text is written as it comes, while AppendLog adds the line end itself.
  WriteOut(ConsoleLines(text));
}

void ConsoleWindow::AppendLog(const std::wstring& line) {
  ClearProgressLine();
  WriteOut(ConsoleLines(line) + L"\n");
}

void ConsoleWindow::ShowError(const std::wstring& text) {
  ClearProgressLine();
  WriteErr(L"Error: " + text + L"\n");
}

Answer ConsoleWindow::AskTruncate(const std::wstring& text) {
  return AskYesNo(text, L"pass --yes to write anyway");
}

Answer ConsoleWindow::AskReplace(const std::wstring& text) {
  return AskYesNo(text, L"pass --yes to replace it");
}

Answer ConsoleWindow::AskToGoOn(StartWarning warning, const std::wstring& text) {
  switch (warning) {
    case StartWarning::OverwriteDisk:
      // Only this flag answers beforehand; AssumeYes is not looked at, so --yes does not permit
      // overwriting a disk.
      if (OverwritePartitioned) return Answer::Ok;
      if (!InputIsTerminal()) {
        WriteErr(L"velbrook-cli: " + text + L"\nNo terminal to ask on, so the answer is No; pass --overwrite-partitioned to write over it.\n");
        return Answer::NotAsked;
      }
      return AskOnTerminal(text);
    case StartWarning::MountedSource:
      // A script that copies a mounted disk goes on as it did, with the warning on record.
      if (AssumeYes || !InputIsTerminal()) {
        WriteErr(L"velbrook-cli: Warning: " + text + L"\n");
        return Answer::Ok;
      }
      return AskOnTerminal(text);
    case StartWarning::LowSpace:
      return AskYesNo(text, L"pass --yes to write anyway");
    case StartWarning::IncompleteSource:
      return AskYesNo(text, L"pass --yes to write it anyway");
  }
  // Reached only by a warning without a case above, which is then refused.
  return Answer::Cancel;
}

std::wstring ConsoleWindow::DescribeDisk(const std::wstring& path) const { return DescribeListedDisk(path); }

int ConsoleWindow::AskWhichEntry(const std::wstring& archive, const std::vector<std::wstring>& names) {
  std::wstring list;
  for (const std::wstring& name : names) list += (list.empty() ? L"" : L", ") + name;
  ShowError(L"The archive " + archive + L" holds several images (" + list +
            L"): extract the one you mean and name it as the source");
  // Nothing is asked here: the error lists the names, and -1, which is no index into them, stands
  // for no choice.
  return -1;
}

Answer ConsoleWindow::AskYesNo(const std::wstring& text, const std::wstring& howToGoOn) {
  // AssumeYes comes before the terminal check, so a script run with --yes goes on without the
  // message below.
  if (AssumeYes) return Answer::Ok;
  if (!InputIsTerminal()) {
    WriteErr(L"velbrook-cli: " + text + L"\nNo terminal to ask on, so the answer is Cancel; " + howToGoOn + L".\n");
    return Answer::Cancel;
  }
  return AskOnTerminal(text);
}

Answer ConsoleWindow::AskOnTerminal(const std::wstring& text) {
  WriteErr(text + L" [y/N] ");
  std::wstring answer;
  {
    // The job loop receives stop requests as such; at the question nothing has been written
    // yet, so one of them (Ctrl+C, a closed terminal) simply ends the program.
    const StopEndsProgram stopEndsProgram;
    answer = ReadTerminalLine();
  }
  // Only these three spellings agree; an empty line or the end of the input cancels.
  if (answer == L"y" || answer == L"Y" || answer == L"yes") return Answer::Ok;
  return Answer::Cancel;
}

void ConsoleWindow::DrawProgress() {
  if (!ShowProgress) return;
  // The job title stands in while there is no status text, and an empty speed or time left is
  // skipped together with its spacing.
  std::wstring line = StatusText.empty() ? JobTitleText : StatusText;
  line += L"  " + CopiedText;
  if (!SpeedText.empty()) line += L"  " + SpeedText;
  if (!TimeLeftText.empty()) line += L"  " + TimeLeftText;
  WriteErr(ClearLineText() + line);
  ProgressShown = true;
}

void ConsoleWindow::ClearProgressLine() {
  if (!ProgressShown) return;
  WriteErr(ClearLineText());
  ProgressShown = false;
}

// No timer is touched here; what is left to do is to take the progress line away.
void ConsoleWindow::StopTimer() { ClearProgressLine(); }

}  // namespace velbrook
