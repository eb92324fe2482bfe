// The window's start-up, its geometry, and how it shows what the job logic tells it.
#include "velbrook_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include "art/app_icon.h"
#include "command_ids.h"
#include "compression_menu.h"
#include "control_table.h"
#include "dialog_units.h"
#include "endpoint_menus.h"
#include "log_pane.h"
#include "resources_init.h"

namespace velbrook {
namespace {

QString ToQString(const std::wstring& text) { return QString::fromStdWString(text); }

}  // namespace

// Members initialise in declaration order: Seams takes over the parameter first, so the controller
// must read DescribeDisk from the member, not from the moved-from parameter. The body has an order
// too: UpdateControls uses the menu items without a null check and so must follow CreateMenus.
CVelbrookDialog::CVelbrookDialog(const std::vector<std::wstring>& arguments, ui::DialogSeams seams)
    : QDialog(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      Seams(std::move(seams)),
      TheController(*this, Settings, Seams.DescribeDisk) {
  ui::LoadResources();
  setWindowTitle(QStringLiteral("Velbrook Free " VELBROOK_VERSION));
  setWindowIcon(ui::AppIcon());

  const ui::DialogUnits units(font());
  TheControls = ui::CreateMainControls(this, units, Layout);
  // Comes from the same units as the controls' places, and must be set before the window gets a
  // size: resizeEvent subtracts it to find the growth, and an unset QSize counts as -1 by -1.
  FirstSize = units.ToPixels(ui::MainDialogArea).size();
  setMinimumSize(FirstSize);
  resize(FirstSize);
  CreateStatusBar();

  // Only created here: ShowStart starts it once a job has started, and ShowReport stops it.
  TheProgressTimer = new QTimer(this);
  connect(TheProgressTimer, &QTimer::timeout, this, &CVelbrookDialog::OnTimer);
  connect(TheControls.StartButton, &QPushButton::clicked, this, &CVelbrookDialog::OnStart);
  connect(TheControls.CancelButton, &QPushButton::clicked, this, &CVelbrookDialog::OnCancelJob);
  connect(TheControls.MoreInfoButton, &QPushButton::clicked, this, &CVelbrookDialog::OnMoreInfo);
  // Both boxes take their text on every loss of focus, whatever the reason.
  TheControls.SourceBox->installEventFilter(this);
  TheControls.TargetBox->installEventFilter(this);
  // Enter leaves the focus in the box, so no loss of focus would follow; the same handlers are
  // called directly.
  connect(TheControls.SourceBox, &QLineEdit::returnPressed, this, &CVelbrookDialog::OnSourceKillFocus);
  connect(TheControls.TargetBox, &QLineEdit::returnPressed, this, &CVelbrookDialog::OnTargetKillFocus);

  TheController.LoadSettings();
  CreateMenus();
  TakeCommandLine(arguments);
  // Runs after the settings, the menus and the command line, so the first view already reflects
  // all three.
  UpdateControls();
  TheControls.SourceBox->setFocus();
}

// This class's members, the controller among them, are gone by the time the QWidget base deletes
// the child boxes. A handler called that late would work on destroyed members.
CVelbrookDialog::~CVelbrookDialog() {
  // The boxes are destroyed after this object's own part and lose their focus on the way:
  // their handlers must not run then.
  TheControls.SourceBox->removeEventFilter(this);
  TheControls.TargetBox->removeEventFilter(this);
  // Removing the filter does not end the returnPressed connections; they are a second way into the
  // same handlers.
  TheControls.SourceBox->disconnect(this);
  TheControls.TargetBox->disconnect(this);
}

// A QDialog has no status bar area of its own, so the bar is a plain child that PlaceStatusBar
// must position by hand.
void CVelbrookDialog::CreateStatusBar() {
  TheStatusBar = new QStatusBar(this);
  TheStatusBar->setObjectName(QStringLiteral("StatusBar"));
  TheStatusBar->setProperty("controlId", ui::ControlId::StatusBar);
  TheStatusBar->setSizeGripEnabled(true);
  // The time left stays in view beside the job's status messages.
  TheTimeLeft = new QLabel(TheStatusBar);
  TheTimeLeft->setObjectName(QStringLiteral("TimeLeftText"));
  TheStatusBar->addPermanentWidget(TheTimeLeft);
  PlaceStatusBar();
}

void CVelbrookDialog::CreateMenus() {
  TheSourceMenu = ui::BuildSourceMenu(this);
  const ui::TargetMenu target = ui::BuildTargetMenu(this);
  TheTargetMenu = target.Menu;
  TheCompressionMenu = target.Compression;
  TheVerifyItem = target.Verify;
  TheSha256Item = target.Sha256;
  TheControls.SourceMenuButton->setMenu(TheSourceMenu);
  TheControls.TargetMenuButton->setMenu(TheTargetMenu);
  // The Target menu also reports the items of its Compression popup.
  for (QMenu* menu : {TheSourceMenu, TheTargetMenu}) {
    // Each item carries its command id in its data; an item without data gives 0.
    connect(menu, &QMenu::triggered, this, [this](QAction* item) { OnCommand(item->data().toInt()); });
  }
  for (QAction* item : TheSourceMenu->actions() + TheTargetMenu->actions()) {
    const int id = item->data().toInt();
    // Without a ChooseDisk seam there is no way to pick a disk, so both items stay greyed.
    // UpdateControls never touches them, so setting this once is enough.
    if (id == ui::CommandId::SourceDisk || id == ui::CommandId::TargetDisk) item->setEnabled(bool(Seams.ChooseDisk));
  }
}

void CVelbrookDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // The growth is the total since FirstSize, not the step since the last event, and never
  // negative: from 400 x 300 to 500 x 280 it is 100 x 0.
  Layout.Apply((event->size() - FirstSize).expandedTo(QSize(0, 0)));
  PlaceStatusBar();
}

void CVelbrookDialog::PlaceStatusBar() {
  // The constructor sizes the window before it creates the bar; CreateStatusBar makes up for a
  // placement skipped here.
  if (!TheStatusBar) return;
  // The bar spans the full width at the bottom edge: in a window 300 high, a bar 22 high starts at
  // 278.
  const int height = TheStatusBar->sizeHint().height();
  TheStatusBar->setGeometry(0, this->height() - height, width(), height);
}

// Derives each state afresh from the controller and keeps nothing between calls, so repeating it
// is harmless. It has to be called after every change to the request or to the running state, or
// the controls show old facts.
void CVelbrookDialog::UpdateControls() {
  const JobRequest& job = TheController.Request();
  const bool running = TheController.Running();
  for (QWidget* control : {static_cast<QWidget*>(TheControls.SourceBox), static_cast<QWidget*>(TheControls.SourceMenuButton),
                           static_cast<QWidget*>(TheControls.TargetBox), static_cast<QWidget*>(TheControls.TargetMenuButton)}) {
    control->setEnabled(!running);
  }
  // A disk target under any spelling has no compression.
  const bool greyed = running || TheController.Preview().TargetKind == EndpointKind::Disk;
  TheCompressionMenu->ShowSettings(greyed, job.CompressImage, job.CompressionType, job.CompressionLevel);
  // "Verify" shows the setting for the kind of target chosen: disks and images keep their own.
  TheVerifyItem->setChecked(VerifyAsked(job, TheController.Preview().TargetKind));
  TheSha256Item->setChecked(job.ComputeSha256);
  TheControls.CancelButton->setEnabled(running);
  TheControls.StartButton->setEnabled(!running && !job.SourcePath.empty() && !job.TargetPath.empty());
}

void CVelbrookDialog::ShowTarget() { TheControls.TargetBox->setText(ToQString(TheController.Request().TargetPath)); }

void CVelbrookDialog::ReplaceLog(const std::wstring& text) { TheControls.Log->ReplaceText(ToQString(text)); }

void CVelbrookDialog::AppendLog(const std::wstring& line) { TheControls.Log->AppendLine(ToQString(line)); }

// Truncate and Replace use OK/Cancel boxes, the other kinds Yes/No boxes, so each compares with
// its own agreeing button. Whatever else comes back, a box closed without a choice included,
// counts as No.
Answer CVelbrookDialog::Ask(QuestionKind kind, const std::wstring& text) {
  switch (kind) {
    case QuestionKind::Truncate:
      return ShowBox(ui::TruncateBox(ToQString(text))) == QMessageBox::Ok ? Answer::Yes : Answer::No;
    case QuestionKind::Replace:
      return ShowBox(ui::ReplaceBox(ToQString(text))) == QMessageBox::Ok ? Answer::Yes : Answer::No;
    default:
      break;
  }
  // A kind not named here gets the "Free Space" caption, so a new kind needs its own branch.
  const QString caption = kind == QuestionKind::OverwriteDisk      ? QStringLiteral("Overwrite Disk")
                          : kind == QuestionKind::MountedSource    ? QStringLiteral("Mounted Disk")
                          : kind == QuestionKind::IncompleteSource ? QStringLiteral("Incomplete Image")
                                                                   : QStringLiteral("Free Space");
  return ShowBox(ui::GoOnBox(caption, ToQString(text))) == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

// Returns an index into `names`, which holds because `items` is filled in the same order. With
// three names, 0 to 2 pass; anything else, or no chooser at all, gives -1.
int CVelbrookDialog::ChooseEntry(const std::wstring& archive, const std::vector<std::wstring>& names) {
  if (!Seams.ChooseEntry) return -1;
  QStringList items;
  for (const std::wstring& name : names) items << ToQString(name);
  const int chosen = Seams.ChooseEntry(this, ui::WhichEntryQuestion(ToQString(archive), items));
  return chosen >= 0 && chosen < static_cast<int>(names.size()) ? chosen : -1;
}

void CVelbrookDialog::ShowStart(const StartOutcome& start) {
  if (start.NewLog) {
    std::wstring text;
    for (const std::wstring& line : start.Log) text += line + L"\r\n";
    ReplaceLog(text);
    // A start that got past its checks begins the progress anew.
    ShowProgress(TheController.Progress());
  }
  // The box is modal, so the new log is put in place first and can be read behind it.
  if (!start.Error.empty()) (void)ShowBox(ui::ErrorBox(ToQString(start.Error)));
  if (!start.Started) return;
  // Has to come before setFocus: it enables Cancel, and a disabled button does not take the focus.
  UpdateControls();
  TheControls.CancelButton->setFocus();
  TheProgressTimer->start(ProgressTickMs);
}

void CVelbrookDialog::ShowProgress(const ProgressView& progress) {
  TheStatusBar->showMessage(ToQString(progress.Status));
  TheControls.CopiedText->setText(ToQString(progress.Copied));
  TheControls.SpeedText->setText(ToQString(progress.Speed));
  TheTimeLeft->setText(ToQString(progress.TimeLeft));
  // The range precedes the value because QProgressBar ignores a value outside its current range.
  // Without a BarPosition the bar keeps its last one.
  TheControls.ProgressBar->setRange(0, ProgressBarRange);
  if (progress.BarPosition) TheControls.ProgressBar->setValue(*progress.BarPosition);
  TheControls.ProgressBar->setVisible(progress.BarShown);
}

void CVelbrookDialog::ShowReport(const JobReport& report) {
  // The boxes below run their own event loop, in which the timer would go on ticking. Since no
  // tick follows, the final figures are fetched once more here.
  TheProgressTimer->stop();
  ShowProgress(TheController.Progress());
  for (const std::wstring& line : report.Lines) AppendLog(line);
  switch (report.Box) {
    case ReportBox::Done: (void)ShowBox(ui::DoneBox(ToQString(report.BoxText))); break;
    case ReportBox::EndedEarly: (void)ShowBox(ui::EndedEarlyBox(ToQString(report.BoxText))); break;
    case ReportBox::VerifyFailed: (void)ShowBox(ui::ErrorBox(ToQString(report.BoxText))); break;
  }
  // Runs after the box has been answered, so until then the controls keep the states they had
  // during the job.
  UpdateControls();
  // Start stays as UpdateControls left it: on while both paths still name a source and a
  // target, for a second job. The focus goes to More Info, so a stray Enter does not repeat
  // the job.
  TheControls.MoreInfoButton->setFocus();
  // Stays last, so the report has been logged and its box answered before the window ends.
  if (report.CloseWindow) EndDialog(0);
}

void CVelbrookDialog::PostJobFinished() {
  // Runs on the worker thread: only queue the call, the window's thread does the work.
  QMetaObject::invokeMethod(this, &CVelbrookDialog::OnJobFinished, Qt::QueuedConnection);
}

// With no presenter the answer is Cancel, which Ask reads as No because it is neither OK nor Yes.
QMessageBox::StandardButton CVelbrookDialog::ShowBox(const ui::MessageBoxRequest& request) {
  return Seams.ShowMessage ? Seams.ShowMessage(this, request) : QMessageBox::Cancel;
}

// The qualified call goes straight to the base class, past the reject and accept overrides that
// may ask first. It ends the exec loop in CVelbrookApp::Run, which ignores `result`.
void CVelbrookDialog::EndDialog(int result) { QDialog::done(result); }

}  // namespace velbrook
