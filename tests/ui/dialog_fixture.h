#pragma once
// A main window with stand-ins for everything modal: its message boxes are recorded and
// answered from a queue, its file dialogs and disk list return what the test chose (or the
// real disk list reads a given sysfs tree), and the guide it opens is recorded instead of
// shown.

#include <QMessageBox>
#include <QUrl>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dialog_seams.h"
#include "engine/system/disk_use.h"
#include "velbrook_dialog.h"

class QLineEdit;

namespace velbrook::test {

// The three stored settings, as the configuration file holds them; a missing name is absent.
using StoredValues = std::map<QString, int>;

void ClearStoredSettings();
void WriteStoredSettings(const StoredValues& values);
[[nodiscard]] StoredValues ReadStoredSettings();

struct FixtureOptions {
  std::vector<std::wstring> Arguments{L"velbrook"};
  StoredValues Stored{};  // written before the window reads them; everything else is cleared
  bool WithDiskChooser = true;
  // The real "Select Disk" window on these disks instead of the stand-in that returns
  // ChosenDisk; its error box goes to Boxes like the window's own.
  std::optional<DiskUseSources> DiskList{};
};

class DialogFixture {
 public:
  explicit DialogFixture(FixtureOptions options = {});
  ~DialogFixture();

  [[nodiscard]] CVelbrookDialog& Dialog() { return *Window; }
  [[nodiscard]] const ui::MainControls& Controls() const { return Window->Controls(); }
  [[nodiscard]] const CloneJob& Job() const { return Window->Controller().Job(); }
  [[nodiscard]] const JobRequest& Request() const { return Window->Controller().Request(); }
  [[nodiscard]] JobPlan Preview() const { return Window->Controller().Preview(); }

  // Shows the window and waits until it has the keyboard focus, as a person would find it.
  [[nodiscard]] bool ShowActive();

  // Chooses a menu command the way a person does: through its menu item.
  void Choose(int commandId);
  // Gives the box the focus, replaces its text by typing, and leaves it with Tab.
  void TypeAndLeave(QLineEdit* box, const QString& text);

  // Message boxes: every box shown, in order; answers are taken from the front of the queue,
  // OK once it is empty. `WhileShown` runs as if inside the box, before it is answered.
  std::vector<ui::MessageBoxRequest> Boxes;
  std::deque<QMessageBox::StandardButton> Answers;
  std::function<void(const ui::MessageBoxRequest&)> WhileShown;
  // Boxes with these captions are shown for real (ShowMessageBox, after WhileShown), still
  // recorded: the test answers them on screen, and the window may close them itself.
  std::set<QString> RealBoxCaptions;
  [[nodiscard]] std::vector<QString> BoxCaptions() const;

  // File dialogs: every request, and the file the next one returns (nothing: cancelled).
  std::vector<ui::FileDialogRequest> FileRequests;
  std::optional<QString> ChosenFile;

  // The disk list: the disk it returns (nothing: abandoned).
  std::optional<ui::DiskChoice> ChosenDisk;

  // The entry questions asked, and the index the next one returns (-1: cancelled).
  std::vector<ui::EntryQuestion> EntryQuestions;
  int EntryAnswer = -1;

  std::vector<QUrl> OpenedUrls;

 private:
  std::unique_ptr<CVelbrookDialog> Window;
};

// The marks and states of the Compression popup.
struct CompressionMarks {
  bool Enabled = false;
  int CheckedType = 0;   // command id of the marked compressor, 0 when none, -1 when several
  int CheckedLevel = 0;  // command id of the marked level, 0 when none
  bool AllGreyed = false;
  bool NoneGreyed = false;
};
[[nodiscard]] CompressionMarks ReadCompressionMarks(CVelbrookDialog& dialog);

// Waits, handling events, until the job has ended and its finish was handled.
[[nodiscard]] bool WaitForJobEnd(CVelbrookDialog& dialog, int timeoutMs = 20000);

}  // namespace velbrook::test
