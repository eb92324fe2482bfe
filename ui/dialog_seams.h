#pragma once
// What the main window asks of the world outside it: message boxes, file dialogs, the disk
// list, and the browser that shows the user guide. The program uses the real ones; tests put
// in their own to answer boxes and choose files without anything modal on screen.

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <string>

#include "engine/job/job_front_end.h"  // DiskDescriber
#include "entry_question.h"
#include "file_dialogs.h"
#include "message_boxes.h"

namespace velbrook::ui {

struct DiskChoice {
  std::wstring Path;   // "\\.\PhysicalDriveN" or a block device node
  std::wstring Label;  // the disk's description, used to propose an image name
};

enum class DiskPurpose { Source, Target };

// Lets the user pick a disk; nothing when the choice was abandoned.
using DiskChooser = std::function<std::optional<DiskChoice>(QWidget* owner, DiskPurpose purpose)>;

using UrlOpener = std::function<bool(const QUrl&)>;

struct DialogSeams {
  MessageBoxPresenter ShowMessage;
  FileDialogPresenter ChooseFile;
  // Without one, an archive with several images is not read.
  EntryChooser ChooseEntry;
  // Without a disk chooser the "Source Disk" and "Target Disk" commands are greyed.
  DiskChooser ChooseDisk;
  DiskDescriber DescribeDisk;  // without one, questions name a disk by number and node only
  UrlOpener OpenUrl;
  // Where the program was started from: its user guide is looked up beside it.
  QString ProgramFolder;
  // Where the built-in copy of the guide may be written when none is installed.
  QString SpareFolder;
};

// The real boxes, dialogs and browser, and the running program's folders.
[[nodiscard]] DialogSeams ProgramSeams();

}  // namespace velbrook::ui
