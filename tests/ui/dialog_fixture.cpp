/*
 * Runs the main window in a test without a person at the screen. The constructor first puts the
 * stored settings in a known state, then fills a set of callbacks that record what the window asks
 * and return what the test chose, and only then builds the window with them. Tests work the window
 * through menu items and typed keys and read the results from the recorded requests and the
 * control states.
 */
#include "dialog_fixture.h"

#include <QAction>
#include <QActionGroup>
#include <QLineEdit>
#include <QSettings>
#include <QTest>

#include "command_ids.h"
#include "compression_menu.h"
#include "disk_chooser.h"

namespace velbrook::test {
namespace {

// A QSettings can be neither copied nor moved; returning one works because it is built directly in
// the caller's variable.
QSettings StoredSettings() { return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Velbrook", "Velbrook"); }

// Searches depth first. An item that opens a submenu is searched but not compared itself, and an
// item without data counts as id 0.
QAction* FindCommand(const QMenu* menu, int commandId) {
  for (QAction* item : menu->actions()) {
    if (item->menu()) {
      if (QAction* inner = FindCommand(item->menu(), commandId)) return inner;
    } else if (item->data().toInt() == commandId) {
      return item;
    }
  }
  return nullptr;
}

}  // namespace

void ClearStoredSettings() {
  QSettings settings = StoredSettings();
  settings.clear();
  settings.sync();
}

void WriteStoredSettings(const StoredValues& values) {
  QSettings settings = StoredSettings();
  for (const auto& [name, value] : values) settings.setValue(name, value);
  settings.sync();
}

StoredValues ReadStoredSettings() {
  QSettings settings = StoredSettings();
  // Picks up what another QSettings object or process has written to the store since.
  settings.sync();
  StoredValues values;
  for (const QString& name : settings.allKeys()) values[name] = settings.value(name).toInt();
  return values;
}

DialogFixture::DialogFixture(FixtureOptions options) {
  ClearStoredSettings();
  WriteStoredSettings(options.Stored);

  ui::DialogSeams seams;
  // The callbacks keep this, so the fixture must stay where it is while the window lives. The box
  // is recorded before WhileShown runs, so that function already finds it in Boxes.
  seams.ShowMessage = [this](QWidget* owner, const ui::MessageBoxRequest& request) {
    Boxes.push_back(request);
    if (WhileShown) WhileShown(request);
    if (RealBoxCaptions.contains(request.Caption)) return ui::ShowMessageBox(owner, request);
    if (Answers.empty()) return QMessageBox::Ok;
    const QMessageBox::StandardButton answer = Answers.front();
    Answers.pop_front();
    return answer;
  };
  seams.ChooseFile = [this](QWidget*, const ui::FileDialogRequest& request) {
    FileRequests.push_back(request);
    return ChosenFile;
  };
  seams.ChooseEntry = [this](QWidget*, const ui::EntryQuestion& question) {
    EntryQuestions.push_back(question);
    return EntryAnswer;
  };
  // A disk list wins over WithDiskChooser. The real chooser gets the recording ShowMessage, which
  // must be set by now and is read before seams is moved into the window.
  if (options.DiskList) {
    seams.ChooseDisk = ui::DiskDialogChooser(*options.DiskList, seams.ShowMessage);
  } else if (options.WithDiskChooser) {
    seams.ChooseDisk = [this](QWidget*, ui::DiskPurpose) { return ChosenDisk; };
  }
  seams.OpenUrl = [this](const QUrl& url) {
    OpenedUrls.push_back(url);
    return true;
  };
  // The program's guide as the build places it beside the built program.
  seams.ProgramFolder = QStringLiteral(VELBROOK_PROGRAM_DIR);
  Window = std::make_unique<CVelbrookDialog>(options.Arguments, std::move(seams));
}

DialogFixture::~DialogFixture() {
  // A test that failed midway may leave a job running: stop it before the window goes.
  if (Window && Window->Controller().Running()) {
    Window->Controller().RequestStop();
  }
}

bool DialogFixture::ShowActive() {
  Window->show();
  Window->activateWindow();
  return QTest::qWaitForWindowActive(Window.get());
}

void DialogFixture::Choose(int commandId) {
  QAction* item = FindCommand(Window->SourceMenu(), commandId);
  if (!item) item = FindCommand(Window->TargetMenu(), commandId);
  // A failed check returns from this function only; the calling test carries on, already marked as
  // failed.
  QVERIFY2(item, "no menu item has this command id");
  item->trigger();
}

void DialogFixture::TypeAndLeave(QLineEdit* box, const QString& text) {
  box->setFocus(Qt::TabFocusReason);
  QVERIFY(box->hasFocus());
  box->selectAll();
  // The old text is selected, so typing replaces it. An empty text would send no key at all and
  // leave the old one, hence Delete.
  if (text.isEmpty()) {
    QTest::keyClick(box, Qt::Key_Delete);
  } else if (text.contains('\t')) {
    box->insert(text);  // a typed Tab would move the focus on
  } else {
    QTest::keyClicks(box, text);
  }
  QTest::keyClick(box, Qt::Key_Tab);
  QVERIFY(!box->hasFocus());
}

std::vector<QString> DialogFixture::BoxCaptions() const {
  std::vector<QString> captions;
  for (const ui::MessageBoxRequest& box : Boxes) captions.push_back(box.Caption);
  return captions;
}

CompressionMarks ReadCompressionMarks(CVelbrookDialog& dialog) {
  ui::CompressionMenu* menu = dialog.CompressionMenu();
  CompressionMarks marks;
  marks.Enabled = menu->Item(ui::CommandId::CompressionEnabled)->isChecked();
  int typesChecked = 0;
  for (const int id : {ui::CommandId::Gzip, ui::CommandId::Bzip2, ui::CommandId::Zlib, ui::CommandId::Zstd,
                       ui::CommandId::Xz}) {
    if (!menu->Item(id)->isChecked()) continue;
    marks.CheckedType = id;
    ++typesChecked;
  }
  // With Gzip and Xz both checked the loop leaves Xz and a count of 2, which becomes -1 here.
  if (typesChecked > 1) marks.CheckedType = -1;
  for (int id = ui::CommandId::Level1; id <= ui::CommandId::Level9; ++id) {
    if (menu->Item(id)->isChecked()) marks.CheckedLevel = id;
  }
  int greyed = 0;
  int items = 0;
  for (QAction* item : menu->actions()) {
    if (item->isSeparator()) continue;
    ++items;
    if (!item->isEnabled()) ++greyed;
  }
  // Separators are not counted. If 3 of 10 items are grey, both flags are false.
  marks.AllGreyed = greyed == items;
  marks.NoneGreyed = greyed == 0;
  return marks;
}

bool WaitForJobEnd(CVelbrookDialog& dialog, int timeoutMs) {
  return QTest::qWaitFor([&] { return !dialog.Controller().Running(); }, timeoutMs);
}

}  // namespace velbrook::test
