#pragma once
// The console program's side of the job: the log on standard output, errors, questions and a
// progress line on standard error, and the finish message that the main loop waits on.

#include <string>
#include <vector>

#include "console_output.h"
#include "engine/job/job_window.h"
#include "stop_requests.h"
#include "terminal_password_agent.h"

namespace velbrook {

class ConsoleWindow : public JobWindow {
 public:
  ConsoleWindow(bool assumeYes, bool showProgress);
  ~ConsoleWindow() override = default;
  ConsoleWindow(const ConsoleWindow&) = delete;
  ConsoleWindow& operator=(const ConsoleWindow&) = delete;

  // Posted when the worker has finished; its Failure() means no job may start.
  [[nodiscard]] FinishNotice& Finished() { return FinishedNotice; }
  // Redraws the progress line after a tick (only on a terminal, and not with --quiet).
  void DrawProgress();
  // --overwrite-partitioned: a target disk that holds something is written over without asking.
  void SetOverwritePartitioned(bool overwrite) { OverwritePartitioned = overwrite; }
  // Progress title, e.g. "Saving Image", chosen when the job starts.
  void SetJobTitle(const std::wstring& title) { JobTitleText = title; }

  void SetSourceText(const std::wstring& text) override { SourceText = text; }
  void SetTargetText(const std::wstring& text) override { TargetTextValue = text; }
  [[nodiscard]] std::wstring TargetText() const override { return TargetTextValue; }
  void UpdateControls() override {}

  void ReplaceLog(const std::wstring& text) override;
  void AppendLog(const std::wstring& line) override;
  void ShowError(const std::wstring& text) override;
  [[nodiscard]] Answer AskTruncate(const std::wstring& text) override;
  [[nodiscard]] Answer AskReplace(const std::wstring& text) override;
  // Writing over a used disk is asked on a terminal, or told beforehand by
  // --overwrite-partitioned (never by --yes); a mounted source is warned of on standard error
  // and asked about only on a terminal; an image that may not fit is asked like the others.
  [[nodiscard]] Answer AskToGoOn(StartWarning warning, const std::wstring& text) override;
  [[nodiscard]] std::wstring DescribeDisk(const std::wstring& path) const override;
  // Never asks: a console run has no one to choose, so the start ends with an error that
  // names the candidates.
  [[nodiscard]] int AskWhichEntry(const std::wstring& archive, const std::vector<std::wstring>& names) override;
  // The summary and the reason are already the log's last lines.
  void ShowDone(const std::wstring&) override {}
  void ShowEndedEarly(const std::wstring&) override {}

  // On Linux polkit may ask for a password on the terminal while the disk opens.
  void WhileOpeningDisk(const std::function<void()>& open) override {
    PasswordAgent.StartOnce();
    open();
  }

  void SetStatusText(const std::wstring& text) override { StatusText = text; }
  void SetCopiedText(const std::wstring& text) override { CopiedText = text; }
  void SetSpeedText(const std::wstring& text) override { SpeedText = text; }
  void SetTimeLeftText(const std::wstring& text) override { TimeLeftText = text; }
  void ResetProgress(int) override {}
  void HideProgress() override {}
  void SetProgressPosition(int) override {}

  void JobStarted(int) override {}
  void StopTimer() override;
  void JobFinished(bool) override {}
  void PostJobFinished() override { FinishedNotice.Post(); }

 private:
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
  std::wstring SourceText, TargetTextValue;
  std::wstring JobTitleText, StatusText, CopiedText, SpeedText, TimeLeftText;
  TerminalPasswordAgent PasswordAgent;
};

}  // namespace velbrook
