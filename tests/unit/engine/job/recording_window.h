/*
 * Stands in for the window and the settings store, so that job logic can run in a test without a
 * screen or stored settings. Setters for a single text keep the last value, while errors,
 * questions, warnings and end boxes pile up in call order, so a test can check both the final
 * picture and how often something was shown. Answers are plain fields that the test fills in
 * before the job asks.
 */
#pragma once
// A JobWindow that records what the job logic showed, answers questions as told, and runs
// the finish message when the test asks for it.

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "engine/job/job_window.h"
#include "engine/settings/settings_store.h"

#include <map>

namespace velbrook::test {

class RecordingWindow : public JobWindow {
 public:
  std::wstring SourceBox, TargetBox, Log, Status, Copied, Speed, TimeLeft;
  std::vector<std::wstring> Errors, Questions, DoneBoxes, EndedEarlyBoxes;
  // An unset answer is Cancel, so a test that wants a question agreed to has to say so before the
  // start.
  Answer TruncateAnswer = Answer::Cancel;
  Answer ReplaceAnswer = Answer::Cancel;
  // Start warnings asked, and the answer each kind gets (Cancel when not set).
  std::vector<std::pair<StartWarning, std::wstring>> Warnings;
  std::map<StartWarning, Answer> WarningAnswers;
  // The entry questions asked: the archive and the names offered; answered with EntryAnswer.
  std::vector<std::pair<std::wstring, std::vector<std::wstring>>> EntryQuestions;
  int EntryAnswer = -1;
  // A position and range of -1 mean the progress bar was never set up; ResetProgress moves the
  // position to 0, which tells an untouched bar from one that has just started.
  int ControlUpdates = 0, ProgressPosition = -1, ProgressRange = -1;
  bool ProgressHidden = false, TimerRunning = false, Closed = false, Finished = false;
  // Atomic because the count can be raised on a worker thread while the test polls it; the other
  // fields have no such protection.
  std::atomic<int> FinishPosts{0};

  void SetSourceText(const std::wstring& text) override { SourceBox = text; }
  void SetTargetText(const std::wstring& text) override { TargetBox = text; }
  std::wstring TargetText() const override { return TargetBox; }
  void UpdateControls() override { ++ControlUpdates; }
  void ReplaceLog(const std::wstring& text) override { Log = text; }
  void AppendLog(const std::wstring& line) override { Log += line + L"\r\n"; }
  void ShowError(const std::wstring& text) override { Errors.push_back(text); }
  Answer AskTruncate(const std::wstring& text) override {
    // Both kinds of question share one list, so its size counts them together and its order is the
    // order they were asked in.
    Questions.push_back(text);
    return TruncateAnswer;
  }
  Answer AskReplace(const std::wstring& text) override {
    Questions.push_back(text);
    return ReplaceAnswer;
  }
  Answer AskToGoOn(StartWarning warning, const std::wstring& text) override {
    Warnings.emplace_back(warning, text);
    // Looking the answer up with find leaves the map as the test filled it, where operator[] would
    // insert an entry for a kind that was not set.
    const auto answer = WarningAnswers.find(warning);
    return answer == WarningAnswers.end() ? Answer::Cancel : answer->second;
  }
  int AskWhichEntry(const std::wstring& archive, const std::vector<std::wstring>& names) override {
    EntryQuestions.emplace_back(archive, names);
    return EntryAnswer;
  }
  void ShowDone(const std::wstring& summary) override { DoneBoxes.push_back(summary); }
  void ShowEndedEarly(const std::wstring& text) override { EndedEarlyBoxes.push_back(text); }
  void SetStatusText(const std::wstring& text) override { Status = text; }
  void SetCopiedText(const std::wstring& text) override { Copied = text; }
  void SetSpeedText(const std::wstring& text) override { Speed = text; }
  void SetTimeLeftText(const std::wstring& text) override { TimeLeft = text; }
  void ResetProgress(int range) override {
    ProgressHidden = false;
    ProgressRange = range;
    ProgressPosition = 0;
  }
  void HideProgress() override { ProgressHidden = true; }
  void SetProgressPosition(int position) override { ProgressPosition = position; }
  void JobStarted(int) override { TimerRunning = true; }
  void StopTimer() override { TimerRunning = false; }
  void JobFinished(bool closeWindow) override {
    Finished = true;
    Closed = closeWindow;
  }
  void PostJobFinished() override { ++FinishPosts; }

  // The log's lines without their CR LF.
  std::vector<std::wstring> LogLines() const {
    std::vector<std::wstring> lines;
    std::size_t start = 0;
    // Each step looks for the next CR LF and goes on two characters behind it. "a\r\nb\r\n" is cut
    // at 1 and at 4 and gives "a" and "b". An empty line is kept as an empty string, and text
    // after the last CR LF is left out.
    for (std::size_t end; (end = Log.find(L"\r\n", start)) != std::wstring::npos; start = end + 2) {
      lines.push_back(Log.substr(start, end - start));
    }
    return lines;
  }
};

class MapSettings : public SettingsStore {
 public:
  std::map<std::string, int> Values;
  std::optional<int> ReadInt(const std::string& name) const override {
    const auto it = Values.find(name);
    // A missing name is told apart from a stored 0, which lets the loading code choose its own
    // default.
    if (it == Values.end()) return std::nullopt;
    return it->second;
  }
  void WriteInt(const std::string& name, int value) override { Values[name] = value; }
};

}  // namespace velbrook::test
