#pragma once
// The program's one window: source and target, the Compression menu, Start and Cancel, the
// progress of a running job and the log of the last one. The job logic lives in
// JobController; this class is its front end: its handlers pass events on, it asks the
// questions of a start, and it shows what the controller hands back.

#include <QDialog>
#include <QSize>
#include <string>
#include <vector>

#include "dialog_seams.h"
#include "dynamic_layout.h"
#include "engine/job/job_controller.h"
#include "main_controls.h"
#include "qsettings_store.h"

class QLabel;
class QMenu;
class QStatusBar;
class QTimer;

namespace velbrook::ui {
class CompressionMenu;
}

namespace velbrook {

class CVelbrookDialog : public QDialog, public JobFrontEnd {
  Q_OBJECT

 public:
  // `arguments` are the program's arguments, the program itself first: the next two name the
  // source and the target, as if typed.
  explicit CVelbrookDialog(const std::vector<std::wstring>& arguments, ui::DialogSeams seams = ui::ProgramSeams());
  ~CVelbrookDialog() override;

  // JobFrontEnd: what only the user can answer, and the worker's way back to this thread.
  [[nodiscard]] Answer Ask(QuestionKind kind, const std::wstring& text) override;
  [[nodiscard]] int ChooseEntry(const std::wstring& archive, const std::vector<std::wstring>& names) override;
  void WhileOpeningDisk(const std::function<void()>& open) override;
  void PostJobFinished() override;

  // Recomputes every enabled, greyed and checked state from the request and the job.
  void UpdateControls();
  // The log pane: ReplaceLog sets its whole text (lines end in "\r\n"); AppendLog adds one
  // line and "\r\n" at the end and scrolls it into view.
  void ReplaceLog(const std::wstring& text);
  void AppendLog(const std::wstring& line);
  // A source or target named by the user (typed, chosen in a dialog or on the command line):
  // the request takes it, and the box shows it as the request settled it.
  void TakeSourcePath(const std::wstring& path, const std::wstring& label);
  void TakeTargetPath(const std::wstring& path);

  // Handlers: each passes its event on to the job logic or to a dialog of its own.
  void OnStart();
  void OnTimer();
  void OnJobFinished();
  void OnClose();
  void OnCancelJob();
  void OnMoreInfo();
  void OnSourceKillFocus();
  void OnTargetKillFocus();
  void OpenImage();
  void SaveImage();
  void SourceDisk();
  void TargetDisk();
  // A menu command, by its id (command_ids.h).
  void OnCommand(int commandId);

  [[nodiscard]] JobController& Controller() { return TheController; }
  [[nodiscard]] const ui::MainControls& Controls() const { return TheControls; }
  [[nodiscard]] QStatusBar* StatusBar() const { return TheStatusBar; }
  [[nodiscard]] QMenu* SourceMenu() const { return TheSourceMenu; }
  [[nodiscard]] QMenu* TargetMenu() const { return TheTargetMenu; }
  [[nodiscard]] ui::CompressionMenu* CompressionMenu() const { return TheCompressionMenu; }
  [[nodiscard]] QTimer* ProgressTimer() const { return TheProgressTimer; }
  // The window's first size, below which it cannot be made smaller.
  [[nodiscard]] QSize MinTrackSize() const { return FirstSize; }

 public slots:
  // Escape and Enter end the window only where a close request would: while a job runs they
  // ask first, because the worker still uses the job state this window owns.
  void reject() override;
  void accept() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateStatusBar();
  void CreateMenus();
  void TakeCommandLine(const std::vector<std::wstring>& arguments);
  void PlaceStatusBar();
  void EndDialog(int result);
  [[nodiscard]] QMessageBox::StandardButton ShowBox(const ui::MessageBoxRequest& request);
  // What the controller hands back, shown: a start, the progress, the report of a job.
  void ShowStart(const StartOutcome& start);
  void ShowProgress(const ProgressView& progress);
  void ShowReport(const JobReport& report);
  // The target box shows the target as the request settled it (its extension fitted).
  void ShowTarget();
  [[nodiscard]] bool IsPathBox(const QObject* object) const;

  ui::DialogSeams Seams;
  QSettingsStore Settings;
  JobController TheController;
  ui::DynamicLayout Layout;
  ui::MainControls TheControls;
  QStatusBar* TheStatusBar = nullptr;
  QLabel* TheTimeLeft = nullptr;  // at the status bar's right end
  QMenu* TheSourceMenu = nullptr;
  QMenu* TheTargetMenu = nullptr;
  ui::CompressionMenu* TheCompressionMenu = nullptr;
  QAction* TheVerifyItem = nullptr;
  QAction* TheSha256Item = nullptr;
  QTimer* TheProgressTimer = nullptr;
  QSize FirstSize;
  // A disk is being opened and Start is still on the stack: the window must not end under it.
  bool OpeningDisk = false;
  // The "Cancel" question is open: a job that ends meanwhile closes it.
  bool AskingToCancel = false;
};

}  // namespace velbrook
