#pragma once
// What the job logic needs of the front end it runs in (the desktop window, the console
// program): only what a person must answer, and a way back to the owner's thread. Everything
// the front end shows (the start's log, the progress, the report) the controller returns as
// data, and the front end shows it as it likes.

#include <functional>
#include <string>
#include <vector>

namespace velbrook {

// What a start asks before it goes on.
enum class QuestionKind {
  OverwriteDisk,     // the target disk's first sector is not empty: a used card or disk
  MountedSource,     // a file system of the source disk is mounted for writing
  LowSpace,          // the image may not fit on its file system
  IncompleteSource,  // the source image is a .part file a job left incomplete
  Truncate,          // the source is larger than the target disk
  Replace,           // an image of that name exists and would be replaced
};

// NotAsked: the front end had no way to ask (a console without a terminal).
enum class Answer { Yes, No, NotAsked };

class JobFrontEnd {
 public:
  virtual ~JobFrontEnd() = default;

  // Asks the question `text` of kind `kind`; only Yes goes on. No is the default answer. A
  // front end that cannot ask says NotAsked, or answers as its user told it beforehand.
  [[nodiscard]] virtual Answer Ask(QuestionKind kind, const std::wstring& text) = 0;
  // Which entry of the zip archive `archive` holds the disk image, among `names`: the index
  // chosen, or -1 when none is (the start is then abandoned without a word).
  [[nodiscard]] virtual int ChooseEntry(const std::wstring& archive, const std::vector<std::wstring>& names) = 0;
  // Runs `open`, which opens a disk. Through the system's disk service that takes as long as
  // the user needs to answer a password question, so the desktop window stays drawn meanwhile
  // (and takes no input), and the console program lets the question be asked on its terminal.
  // By default it simply runs.
  virtual void WhileOpeningDisk(const std::function<void()>& open) { open(); }
  // Called on the worker thread as its last act: must only queue a call of the controller's
  // OnJobFinished on the owner's thread.
  virtual void PostJobFinished() = 0;
};

// The description the disk list gives the disk at a path ("SanDisk Cruzer Blade"), for the
// questions that name it; empty when unknown.
using DiskDescriber = std::function<std::wstring(const std::wstring& path)>;

}  // namespace velbrook
