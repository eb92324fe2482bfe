#pragma once
// What a start and a finish hand back to the front end: the log lines to show, the message
// box to show, and how the job ended, as data.

#include <string>
#include <vector>

namespace velbrook {

// What the Start command came to.
struct StartOutcome {
  bool Started = false;  // the worker runs: the front end starts its progress tick
  // Once the checks passed, the log of the last job gives way to this one's: NewLog says so,
  // and Log holds its lines (the header, and why it could not start, or its start time).
  bool NewLog = false;
  std::vector<std::wstring> Log;
  // The text of the "Error" box; empty when the start went on or the user said No.
  std::wstring Error;
};

// Which box ends the job in a window.
enum class ReportBox {
  Done,         // every byte copied intact: the "Done" box with the summary
  EndedEarly,   // a warning that says why it ended early, and what was copied
  VerifyFailed, // an error: the target does not hold what was written
};

// The finish of a job, once the worker has been joined.
struct JobReport {
  std::vector<std::wstring> Lines;  // for the log, in order; the last one is the summary
  ReportBox Box = ReportBox::Done;
  std::wstring BoxText;
  bool CloseWindow = false;  // the user had asked to close the window with the job
  // How it ended, for an exit status: stopped by the user (the copy or its read-back), every
  // source byte copied (unreadable disk blocks as zeros), and whether there were such blocks.
  bool Stopped = false;
  bool Completed = false;
  bool UnreadableBlocks = false;
};

}  // namespace velbrook
