#pragma once
// What the job logic needs of the window it runs in. The desktop dialog and the console
// program each implement it; the engine never sees a GUI library.

#include <functional>
#include <string>
#include <vector>

namespace velbrook {

// NotAsked: the window had no way to ask (a console without a terminal).
enum class Answer { Ok, Cancel, NotAsked };

// What a start warns of before it goes on.
enum class StartWarning {
  OverwriteDisk,  // the target disk's first sector is not empty: a used card or disk
  MountedSource,  // a file system of the source disk is mounted for writing
  LowSpace,       // the image may not fit on its file system
  IncompleteSource,  // the source image is a .part file a job left incomplete
};

class JobWindow {
 public:
  virtual ~JobWindow() = default;

  // The two path boxes: the setters put the text they settled on back into them.
  virtual void SetSourceText(const std::wstring& text) = 0;
  virtual void SetTargetText(const std::wstring& text) = 0;
  [[nodiscard]] virtual std::wstring TargetText() const = 0;
  // Recomputes every enabled, greyed and checked state from the job state.
  virtual void UpdateControls() = 0;

  // The log pane: ReplaceLog sets its whole text (lines end in "\r\n"); AppendLog adds one
  // line and "\r\n" at the end and scrolls it into view.
  virtual void ReplaceLog(const std::wstring& text) = 0;
  virtual void AppendLog(const std::wstring& line) = 0;

  // The "Error" box; returns once dismissed.
  virtual void ShowError(const std::wstring& text) = 0;
  // The "Truncate" question: OK and Cancel, Cancel the default.
  [[nodiscard]] virtual Answer AskTruncate(const std::wstring& text) = 0;
  // Whether to replace an existing image file with the new one: OK and Cancel, Cancel the default.
  [[nodiscard]] virtual Answer AskReplace(const std::wstring& text) = 0;
  // Whether to go on despite `warning`: Yes and No, No the default; Ok goes on. A window
  // that cannot ask says NotAsked, or decides as its user told it beforehand.
  [[nodiscard]] virtual Answer AskToGoOn(StartWarning warning, const std::wstring& text) = 0;
  // The description the disk list gives the disk at `path` ("SanDisk Cruzer Blade"), for
  // questions that name it; empty when unknown.
  [[nodiscard]] virtual std::wstring DescribeDisk(const std::wstring& path) const {
    (void)path;
    return {};
  }
  // Which entry of the zip archive `archive` holds the disk image, among `names`: the index
  // chosen, or -1 when none is (the start is then abandoned without a word).
  [[nodiscard]] virtual int AskWhichEntry(const std::wstring& archive, const std::vector<std::wstring>& names) = 0;
  // The "Done" box with the summary line, for a job that completed; returns once dismissed.
  virtual void ShowDone(const std::wstring& summary) = 0;
  // A warning box for a job that did not complete: `text` says why and what was copied.
  virtual void ShowEndedEarly(const std::wstring& text) = 0;

  // Runs `open`, which opens a disk. Through the system's disk service that takes as long as
  // the user needs to answer a password question, so the desktop window stays drawn meanwhile
  // (and takes no input), and the console program lets the question be asked on its terminal.
  // By default it simply runs.
  virtual void WhileOpeningDisk(const std::function<void()>& open) { open(); }

  virtual void SetStatusText(const std::wstring& text) = 0;
  virtual void SetCopiedText(const std::wstring& text) = 0;
  virtual void SetSpeedText(const std::wstring& text) = 0;
  // How long the job is expected to take yet ("0:01:20s left"); empty when not known. A
  // window without a place for it ignores it.
  virtual void SetTimeLeftText(const std::wstring& text) { (void)text; }
  // A bar from 0 to `range` at 0, shown; or hidden when the size of the job is unknown.
  virtual void ResetProgress(int range) = 0;
  virtual void HideProgress() = 0;
  virtual void SetProgressPosition(int position) = 0;

  // The job has started: Cancel gets the focus and the progress timer starts.
  virtual void JobStarted(int timerIntervalMs) = 0;
  virtual void StopTimer() = 0;
  // The job has been reported: More Info has the focus, so that a stray Enter does not repeat
  // the job (Start stays ready while both paths are valid); with `closeWindow` the window ends.
  virtual void JobFinished(bool closeWindow) = 0;

  // Called on the worker thread as its last act: must only queue a call of the owner's
  // OnJobFinished on the window's own thread.
  virtual void PostJobFinished() = 0;
};

}  // namespace velbrook
