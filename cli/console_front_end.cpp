/*
 * Answers the questions of a starting job and prints its log, errors and progress. Ask picks a
 * rule by the kind of question: an option may settle it, a missing terminal may settle it, and
 * otherwise AskOnTerminal reads the answer. DrawProgress leaves the cursor on an unfinished line
 * and sets ProgressShown; the methods that print log lines or errors call ClearProgressLine first,
 * so that their text does not run on behind it.
 */
#include "console_front_end.h"

#include <string>

namespace velbrook {

ConsoleFrontEnd::ConsoleFrontEnd(bool assumeYes, bool showProgress) : AssumeYes(assumeYes), ShowProgress(showProgress) {}

void ConsoleFrontEnd::ShowLine(const std::wstring& line) {
  ClearProgressLine();
  WriteOut(line + L"\n");
}

void ConsoleFrontEnd::ShowStart(const StartOutcome& start) {
  for (const std::wstring& line : start.Log) ShowLine(line);
  if (!start.Error.empty()) ShowError(start.Error);
}

void ConsoleFrontEnd::ShowError(const std::wstring& text) {
  ClearProgressLine();
  WriteErr(L"Error: " + text + L"\n");
}

void ConsoleFrontEnd::ShowReport(const JobReport& report) {
  // ShowLine clears too, but this call removes the progress line even when the report has no
  // lines.
  ClearProgressLine();
  // The summary and the reason are the report's last lines: no box to repeat them in.
  for (const std::wstring& line : report.Lines) ShowLine(line);
}

Answer ConsoleFrontEnd::Ask(QuestionKind kind, const std::wstring& text) {
  switch (kind) {
    case QuestionKind::OverwriteDisk:
      // AssumeYes is not looked at in this case, so --yes alone still leads to the question or to
      // NotAsked.
      if (OverwritePartitioned) return Answer::Yes;
      if (!InputIsTerminal()) {
        WriteErr(L"velbrook-cli: " + text + L"\nNo terminal to ask on, so the answer is No; pass --overwrite-partitioned to write over it.\n");
        return Answer::NotAsked;
      }
      return AskOnTerminal(text);
    case QuestionKind::MountedSource:
      // A script that copies a mounted disk goes on as it did, with the warning on record.
      if (AssumeYes || !InputIsTerminal()) {
        WriteErr(L"velbrook-cli: Warning: " + text + L"\n");
        return Answer::Yes;
      }
      return AskOnTerminal(text);
    case QuestionKind::LowSpace:
    case QuestionKind::Truncate:
      return AskYesNo(text, L"pass --yes to write anyway");
    case QuestionKind::IncompleteSource:
      return AskYesNo(text, L"pass --yes to write it anyway");
    case QuestionKind::Replace:
      return AskYesNo(text, L"pass --yes to replace it");
  }
  // Each case above returns, so only a kind without a case gets here, and it is refused.
  return Answer::No;
}

int ConsoleFrontEnd::ChooseEntry(const std::wstring& archive, const std::vector<std::wstring>& names) {
  std::wstring list;
  for (const std::wstring& name : names) list += (list.empty() ? L"" : L", ") + name;
  ShowError(L"The archive " + archive + L" holds several images (" + list +
            L"): extract the one you mean and name it as the source");
  // No index into names can be -1, so it stands for no choice.
  return -1;
}

Answer ConsoleFrontEnd::AskYesNo(const std::wstring& text, const std::wstring& howToGoOn) {
  if (AssumeYes) return Answer::Yes;
  if (!InputIsTerminal()) {
    WriteErr(L"velbrook-cli: " + text + L"\nNo terminal to ask on, so the answer is Cancel; " + howToGoOn + L".\n");
    return Answer::No;
  }
  return AskOnTerminal(text);
}

Answer ConsoleFrontEnd::AskOnTerminal(const std::wstring& text) {
  WriteErr(text + L" [y/N] ");
  std::wstring answer;
  {
    // The job loop receives stop requests as such; at the question nothing has been written
    // yet, so one of them (Ctrl+C, a closed terminal) simply ends the program.
    const StopEndsProgram stopEndsProgram;
    answer = ReadTerminalLine();
  }
  // Anything else is a No, also an empty line or the end of the input.
  if (answer == L"y" || answer == L"Y" || answer == L"yes") return Answer::Yes;
  return Answer::No;
}

void ConsoleFrontEnd::DrawProgress(const ProgressView& progress) {
  if (!ShowProgress) return;
  std::wstring line = progress.Status.empty() ? JobTitleText : progress.Status;
  line += L"  " + progress.Copied;
  if (!progress.Speed.empty()) line += L"  " + progress.Speed;
  if (!progress.TimeLeft.empty()) line += L"  " + progress.TimeLeft;
  // Clearing and drawing go out in one write, without a line end, so the next tick draws over the
  // same line.
  WriteErr(ClearLineText() + line);
  ProgressShown = true;
}

void ConsoleFrontEnd::ClearProgressLine() {
  // Without a drawn line nothing is written, which keeps the clearing sequence out of a redirected
  // standard error.
  if (!ProgressShown) return;
  WriteErr(ClearLineText());
  ProgressShown = false;
}

}  // namespace velbrook
