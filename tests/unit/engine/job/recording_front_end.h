#pragma once
// A JobFrontEnd that answers questions as told, records them, and shows what the controller
// hands back as a window would (the log, the boxes, the progress figures), in fields a test
// reads. Start, Tick and Finish drive the controller as the window's handlers do.

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/job/job_controller.h"
#include "engine/job/job_front_end.h"
#include "engine/settings/settings_store.h"

namespace velbrook::test {

class RecordingFrontEnd : public JobFrontEnd {
 public:
  std::wstring Log, Status, Copied, Speed, TimeLeft;
  std::vector<std::wstring> Errors, Questions, DoneBoxes, EndedEarlyBoxes;
  Answer TruncateAnswer = Answer::No;
  Answer ReplaceAnswer = Answer::No;
  // Start questions asked (all but Truncate and Replace), and the answer each kind gets (No
  // when not set).
  std::vector<std::pair<QuestionKind, std::wstring>> Warnings;
  std::map<QuestionKind, Answer> WarningAnswers;
  // The entry questions asked: the archive and the names offered; answered with EntryAnswer.
  std::vector<std::pair<std::wstring, std::vector<std::wstring>>> EntryQuestions;
  int EntryAnswer = -1;
  int ProgressPosition = -1;
  bool ProgressHidden = false, TimerRunning = false, Closed = false, Finished = false;
  std::atomic<int> FinishPosts{0};

  Answer Ask(QuestionKind kind, const std::wstring& text) override {
    if (kind == QuestionKind::Truncate || kind == QuestionKind::Replace) {
      Questions.push_back(text);
      return kind == QuestionKind::Truncate ? TruncateAnswer : ReplaceAnswer;
    }
    Warnings.emplace_back(kind, text);
    const auto answer = WarningAnswers.find(kind);
    return answer == WarningAnswers.end() ? Answer::No : answer->second;
  }
  int ChooseEntry(const std::wstring& archive, const std::vector<std::wstring>& names) override {
    EntryQuestions.emplace_back(archive, names);
    return EntryAnswer;
  }
  void PostJobFinished() override { ++FinishPosts; }

  // The Start command, shown.
  void Start(JobController& controller) {
    const StartOutcome start = controller.OnStart();
    if (start.NewLog) {
      Log.clear();
      for (const std::wstring& line : start.Log) Log += line + L"\r\n";
      Show(controller.Progress());
    }
    if (!start.Error.empty()) Errors.push_back(start.Error);
    TimerRunning = start.Started;
  }
  // A progress tick at `nowMs`, shown.
  void Tick(JobController& controller, std::uint64_t nowMs) { Show(controller.OnTimer(nowMs)); }
  // The worker's finish message handled, and its report shown.
  void Finish(JobController& controller) {
    const std::optional<JobReport> report = controller.OnJobFinished();
    if (!report) return;
    TimerRunning = false;
    Show(controller.Progress());
    for (const std::wstring& line : report->Lines) Log += line + L"\r\n";
    switch (report->Box) {
      case ReportBox::Done: DoneBoxes.push_back(report->BoxText); break;
      case ReportBox::EndedEarly: EndedEarlyBoxes.push_back(report->BoxText); break;
      case ReportBox::VerifyFailed: Errors.push_back(report->BoxText); break;
    }
    Finished = true;
    Closed = report->CloseWindow;
  }

  // The log's lines without their CR LF.
  std::vector<std::wstring> LogLines() const {
    std::vector<std::wstring> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = Log.find(L"\r\n", start)) != std::wstring::npos; start = end + 2) {
      lines.push_back(Log.substr(start, end - start));
    }
    return lines;
  }

 private:
  void Show(const ProgressView& progress) {
    Status = progress.Status;
    Copied = progress.Copied;
    Speed = progress.Speed;
    TimeLeft = progress.TimeLeft;
    ProgressHidden = !progress.BarShown;
    if (progress.BarPosition) ProgressPosition = *progress.BarPosition;
  }
};

class MapSettings : public SettingsStore {
 public:
  std::map<std::string, int> Values;
  std::optional<int> ReadInt(const std::string& name) const override {
    const auto it = Values.find(name);
    if (it == Values.end()) return std::nullopt;
    return it->second;
  }
  void WriteInt(const std::string& name, int value) override { Values[name] = value; }
};

}  // namespace velbrook::test
