#pragma once
// The program's one window: source and target, the Compression menu, Start and Cancel, the
// progress of a running job and the log of the last one. The job logic lives in
// JobController; this class is its window, and its handlers only pass events on.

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

class CVelbrookDialog : public QDialog, public JobWindow {
  Q_OBJECT

 public:
  // `arguments` are the program's arguments, the program itself first: the next two name the
  // source and the target, as if typed.
  explicit CVelbrookDialog(const std::vector<std::wstring>& arguments, ui::DialogSeams seams = ui::ProgramSeams());
  ~CVelbrookDialog() override;

  // JobWindow: what the job logic shows and asks through this window.
  void SetSourceText(const std::wstring& text) override;
  void SetTargetText(const std::wstring& text) override;
  [[nodiscard]] std::wstring TargetText() const override;
  void UpdateControls() override;
  void ReplaceLog(const std::wstring& text) override;
  void AppendLog(const std::wstring& line) override;
  void ShowError(const std::wstring& text) override;
  [[nodiscard]] Answer AskTruncate(const std::wstring& text) override;
  [[nodiscard]] Answer AskReplace(const std::wstring& text) override;
  [[nodiscard]] Answer AskToGoOn(StartWarning warning, const std::wstring& text) override;
  [[nodiscard]] std::wstring DescribeDisk(const std::wstring& path) const override;
  [[nodiscard]] int AskWhichEntry(const std::wstring& archive, const std::vector<std::wstring>& names) override;
  void ShowDone(const std::wstring& summary) override;
  void ShowEndedEarly(const std::wstring& text) override;
  void WhileOpeningDisk(const std::function<void()>& open) override;
  void SetStatusText(const std::wstring& text) override;
  void SetCopiedText(const std::wstring& text) override;
  void SetSpeedText(const std::wstring& text) override;
  void SetTimeLeftText(const std::wstring& text) override;
  void ResetProgress(int range) override;
  void HideProgress() override;
  void SetProgressPosition(int position) override;
  void JobStarted(int timerIntervalMs) override;
  void StopTimer() override;
  void JobFinished(bool closeWindow) override;
  void PostJobFinished() override;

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
  [[nodiscard]] QMessageBox::StandardButton Ask(const ui::MessageBoxRequest& request);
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
