#pragma once
// The console program's front end: it asks the start's questions on the terminal (or answers
// them as the options told it), and shows what the controller hands back: the log on standard
// output, errors and a progress line on standard error. The worker's finish message goes to
// the main loop, which waits on it.

#include <string>
#include <vector>

#include "console_output.h"
#include "engine/job/job_front_end.h"
#include "engine/job/job_outcomes.h"
#include "engine/job/job_progress.h"
#include "stop_requests.h"
#include "terminal_password_agent.h"

namespace velbrook {

class ConsoleFrontEnd : public JobFrontEnd {
 public:
  ConsoleFrontEnd(bool assumeYes, bool showProgress);
  ~ConsoleFrontEnd() override = default;
  ConsoleFrontEnd(const ConsoleFrontEnd&) = delete;
  ConsoleFrontEnd& operator=(const ConsoleFrontEnd&) = delete;

  // Posted when the worker has finished; its Failure() means no job may start.
  [[nodiscard]] FinishNotice& Finished() { return FinishedNotice; }
  // --overwrite-partitioned: a target disk that holds something is written over without asking.
  void SetOverwritePartitioned(bool overwrite) { OverwritePartitioned = overwrite; }
  // Progress title, e.g. "Saving Image", chosen when the job starts.
  void SetJobTitle(const std::wstring& title) { JobTitleText = title; }

  // Writing over a used disk is asked on a terminal, or told beforehand by
  // --overwrite-partitioned (never by --yes); a mounted source is warned of on standard error
  // and asked about only on a terminal; the others are asked on a terminal, or answered by
  // --yes.
  [[nodiscard]] Answer Ask(QuestionKind kind, const std::wstring& text) override;
  // Never asks: a console run has no one to choose, so the start ends with an error that
  // names the candidates.
  [[nodiscard]] int ChooseEntry(const std::wstring& archive, const std::vector<std::wstring>& names) override;
  // On Linux polkit may ask for a password on the terminal while the disk opens.
  void WhileOpeningDisk(const std::function<void()>& open) override {
    PasswordAgent.StartOnce();
    open();
  }
  void PostJobFinished() override { FinishedNotice.Post(); }

  // What there is to show: a start's log and error, an error of the program's own, the
  // progress line after a tick (only on a terminal, and not with --quiet), and the report.
  void ShowStart(const StartOutcome& start);
  void ShowError(const std::wstring& text);
  void DrawProgress(const ProgressView& progress);
  void ShowReport(const JobReport& report);

 private:
  void ShowLine(const std::wstring& line);
  void ClearProgressLine();
  // Writes to standard output or standard error. The first failed write (a closed pipe, a full
  // disk) ends the writing to that stream for good, and the job goes on without it.
  void WriteOut(const std::wstring& text) { WriteTo(OutputStream::Out, OutLost, text); }
  void WriteErr(const std::wstring& text) { WriteTo(OutputStream::Err, ErrLost, text); }
  static void WriteTo(OutputStream stream, bool& lost, const std::wstring& text) {
    if (!lost) lost = !WriteText(stream, text);
  }
  // Asks `text` [y/N] on the terminal; without one the answer is No and `howToGoOn` is shown.
  [[nodiscard]] Answer AskYesNo(const std::wstring& text, const std::wstring& howToGoOn);
  // Asks `text` [y/N] on the terminal, which must be there.
  [[nodiscard]] Answer AskOnTerminal(const std::wstring& text);

  bool AssumeYes;
  bool OverwritePartitioned = false;
  bool ShowProgress;
  bool ProgressShown = false;
  bool OutLost = false, ErrLost = false;
  FinishNotice FinishedNotice;
  std::wstring JobTitleText;
  TerminalPasswordAgent PasswordAgent;
};

}  // namespace velbrook
