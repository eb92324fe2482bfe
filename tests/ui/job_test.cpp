// Whole jobs through the window on real files: start, progress ticks, the report, the "Done"
// box, and every way of asking to stop or close while a job runs.
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QDeadlineTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <chrono>
#include <thread>

#include "command_ids.h"
#include "dialog_fixture.h"
#include "held_fifo.h"
#include "log_pane.h"
#include "engine/settings/settings_file.h"
#include "test_registry.h"
#include "engine/base/text_format.h"

namespace velbrook::test {
namespace {

constexpr qint64 MiB = 1024 * 1024;
constexpr qint64 HeldSourceSize = 8 * MiB;

// Half random, half text: the compressor has something to do and something to gain.
QByteArray SourceBytes(qint64 size) {
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator random(20240307);
  for (qint64 i = 0; i < size; ++i) {
    bytes[i] = (i / 4096) % 2 ? char('a' + i % 26) : char(random.generate());
  }
  return bytes;
}

QString WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
  return path;
}

// The box with this caption shown over the window now, if any.
QMessageBox* ShownBox(QWidget& owner, const QString& caption) {
  for (QMessageBox* box : owner.findChildren<QMessageBox*>()) {
    if (box->isVisible() && box->windowTitle() == caption) return box;
  }
  return nullptr;
}

QStringList LogLines(DialogFixture& fixture) {
  QStringList lines = fixture.Controls().Log->Text().split(QStringLiteral("\r\n"));
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();
  return lines;
}

// Each line must match its pattern, in order; a pattern starting with "?" may be missing.
bool LinesMatch(const QStringList& lines, const QStringList& patterns, QString& why) {
  qsizetype at = 0;
  for (QString pattern : patterns) {
    const bool optional = pattern.startsWith('?');
    if (optional) pattern.remove(0, 1);
    const QRegularExpression expression(QRegularExpression::anchoredPattern(pattern));
    if (at < lines.size() && expression.match(lines[at]).hasMatch()) {
      ++at;
    } else if (!optional) {
      why = QStringLiteral("line %1 is \"%2\", wanted /%3/").arg(at).arg(lines.value(at), pattern);
      return false;
    }
  }
  if (at != lines.size()) {
    why = QStringLiteral("unexpected line \"%1\"").arg(lines[at]);
    return false;
  }
  return true;
}

const QString Time = QStringLiteral(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d)");
const QString Duration = QStringLiteral(R"(\d+:\d\d:\d\ds)");

// A job from an 8 MiB file into a pipe that the test reads: it runs until the test lets go.
struct HeldJob {
  QTemporaryDir Folder;
  QString Source = WriteFile(Folder.filePath("source.dsk"), SourceBytes(HeldSourceSize));
  QString Target = Folder.filePath("held.dsk");
};

}  // namespace

class JobTest : public QObject {
  Q_OBJECT

 private slots:
  void wholeJobIntoACompressedImage() {
    QTemporaryDir folder;
    const QByteArray bytes = SourceBytes(4 * MiB);
    const QString source = WriteFile(folder.filePath("disk.dsk"), bytes);
    const QString target = folder.filePath("new folder/copy.dsk.gz");
    DialogFixture fixture({.Arguments = {L"velbrook", source.toStdWString(), target.toStdWString()},
                           .Stored = {{"CompressImage", 1}, {"CompressionType", 0}, {"CompressionLevel", 6}}});
    QVERIFY(fixture.ShowActive());
    const ui::MainControls& controls = fixture.Controls();

    QTest::mouseClick(controls.StartButton, Qt::LeftButton);

    // Started: the finish is queued, so the window shows the running job until events run.
    QVERIFY(fixture.Dialog().Controller().Running());
    QCOMPARE(QApplication::focusWidget(), controls.CancelButton);
    QVERIFY(controls.CancelButton->isEnabled());
    for (QWidget* idleOnly : {static_cast<QWidget*>(controls.StartButton), static_cast<QWidget*>(controls.SourceBox),
                              static_cast<QWidget*>(controls.TargetBox), static_cast<QWidget*>(controls.SourceMenuButton),
                              static_cast<QWidget*>(controls.TargetMenuButton)}) {
      QVERIFY2(!idleOnly->isEnabled(), qPrintable(idleOnly->objectName()));
    }
    QVERIFY(ReadCompressionMarks(fixture.Dialog()).AllGreyed);
    QVERIFY(fixture.Dialog().ProgressTimer()->isActive());
    QCOMPARE(fixture.Dialog().ProgressTimer()->interval(), 800);
    QVERIFY(controls.ProgressBar->isVisible());
    QCOMPARE(controls.ProgressBar->maximum(), 10000);
    QCOMPARE(fixture.Dialog().StatusBar()->currentMessage(), QString());

    QVERIFY(WaitForJobEnd(fixture.Dialog()));

    QString why;
    const QStringList report = LogLines(fixture);
    QVERIFY2(LinesMatch(report,
                        {"Source: " + QRegularExpression::escape(source), "Target: " + QRegularExpression::escape(target),
                         "Compress: Gzip, Level=6", R"(Free Space: \d.* where the image is written)",
                         "Start Time: " + Time, "Finish Time: " + Time,
                         R"(?Average Speed: .+/s)", "Duration: " + Duration, "Source Bytes: 4194304",
                         "Copied Bytes: 4194304", R"(Compressed Size: \d.* (bytes|KB|MB))",
                         R"(Compression Ratio: \d+%)", "Copied 4.00 MB in " + Duration},
                        why),
             qPrintable(why + "\n" + report.join('\n')));
    QCOMPARE(fixture.Boxes.size(), size_t(1));
    QCOMPARE(fixture.Boxes[0], ui::DoneBox(report.back()));

    // Start is back at once for a second job; the focus is on More Info, not on Start.
    QVERIFY(controls.StartButton->isEnabled());
    QVERIFY(!controls.CancelButton->isEnabled());
    QVERIFY(controls.TargetBox->isEnabled());
    QCOMPARE(QApplication::focusWidget(), controls.MoreInfoButton);
    QVERIFY(!fixture.Dialog().ProgressTimer()->isActive());
    QCOMPARE(controls.SpeedText->text(), QString());
    QVERIFY(fixture.Dialog().isVisible());
    QCOMPARE(ReadStoredSettings(), (StoredValues{{"CompressImage", 1}, {"CompressionType", 0}, {"CompressionLevel", 6}}));
    // The console program reads the file the window wrote without Qt, and finds the same.
    const SettingsFile asTheConsoleReadsIt(UserSettingsFiles());
    QCOMPARE(asTheConsoleReadsIt.ReadInt("CompressImage"), std::optional<int>(1));
    QCOMPARE(asTheConsoleReadsIt.ReadInt("CompressionType"), std::optional<int>(0));
    QCOMPARE(asTheConsoleReadsIt.ReadInt("CompressionLevel"), std::optional<int>(6));
    QFile written(target);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.read(2), QByteArray("\x1f\x8b"));

    // A stray Enter presses More Info and does not repeat the job.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(fixture.OpenedUrls.size(), size_t(1));
    QVERIFY(!fixture.Dialog().Controller().Running());
    QCOMPARE(fixture.Boxes.size(), size_t(1));
  }

  void startRunsASecondJobRightAfterTheFirst() {
    QTemporaryDir folder;
    const QByteArray bytes = SourceBytes(2 * MiB);
    const QString source = WriteFile(folder.filePath("disk.dsk"), bytes);
    const QString target = folder.filePath("copy.dsk");
    DialogFixture fixture({.Arguments = {L"velbrook", source.toStdWString(), target.toStdWString()}});
    QVERIFY(fixture.ShowActive());
    QTest::mouseClick(fixture.Controls().StartButton, Qt::LeftButton);
    QVERIFY(WaitForJobEnd(fixture.Dialog()));
    QVERIFY(QFile::remove(target));
    WriteFile(source, SourceBytes(MiB));  // the source changed between the two jobs

    QVERIFY(fixture.Controls().StartButton->isEnabled());
    QTest::mouseClick(fixture.Controls().StartButton, Qt::LeftButton);
    QVERIFY(WaitForJobEnd(fixture.Dialog()));
    QCOMPARE(fixture.BoxCaptions(), (std::vector<QString>{"Done", "Done"}));
    QFile written(target);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), SourceBytes(MiB));
  }

  void ticksShowTheProgress() {
    HeldJob job;
    DialogFixture fixture({.Arguments = {L"velbrook", job.Source.toStdWString(), job.Target.toStdWString()}});
    HeldFifo pipe(job.Target);
    QVERIFY(pipe.Valid());
    QVERIFY(fixture.ShowActive());
    fixture.Controls().StartButton->click();
    QVERIFY(fixture.Dialog().Controller().Running());

    QVERIFY(pipe.ReadUntil(3 * MiB));
    // Once the pipe is full again the worker waits, and its count stands still.
    std::int64_t position = -1;
    for (int tries = 0; tries < 20 && position != fixture.Job().Run.Position; ++tries) {
      position = fixture.Job().Run.Position;
      QTest::qWait(300);
    }
    QCOMPARE(fixture.Job().Run.Position.load(), position);
    QVERIFY(position >= 2 * MiB);
    // Held: the job is no further ahead than the pipe holds, and has not ended.
    QCOMPARE(pipe.BytesRead(), 3 * MiB);
    QVERIFY2(position <= pipe.BytesRead() + pipe.Capacity(), qPrintable(QString::number(position)));
    QVERIFY(!fixture.Job().Run.StopRequested);
    const QString status = QStringLiteral("Converting Image: %1%").arg(position * 100 / HeldSourceSize);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.Dialog().StatusBar()->currentMessage(), status, 3000);
    QCOMPARE(fixture.Controls().CopiedText->text(), QString::fromStdWString(FormatByteSize(position)));
    QCOMPARE(fixture.Controls().ProgressBar->value(), int(position * 10000 / HeldSourceSize));
    // Nothing moved between two ticks.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.Controls().SpeedText->text(), QStringLiteral("0 bytes/s"), 3000);
    // The time left, at the status bar's end, once a few seconds of progress exist.
    const auto* timeLeft = fixture.Dialog().StatusBar()->findChild<QLabel*>(QStringLiteral("TimeLeftText"));
    QVERIFY(timeLeft);
    QTRY_VERIFY_WITH_TIMEOUT(timeLeft->text().endsWith(QStringLiteral("s left")), 5000);

    pipe.Release();
    QVERIFY(WaitForJobEnd(fixture.Dialog()));
    QVERIFY(LogLines(fixture).contains("Copied Bytes: 8388608"));
    QTRY_COMPARE(pipe.BytesRead(), HeldSourceSize);  // the last bytes may still be in the pipe
    QCOMPARE(fixture.BoxCaptions(), std::vector<QString>{"Done"});
    // The figures of the end, not of the last tick.
    QCOMPARE(fixture.Dialog().StatusBar()->currentMessage(), QStringLiteral("Converting Image: 100%"));
    QCOMPARE(fixture.Controls().ProgressBar->value(), 10000);
    QCOMPARE(fixture.Controls().CopiedText->text(), QStringLiteral("8.00 MB"));
    QCOMPARE(timeLeft->text(), QString());
    QVERIFY(fixture.Dialog().isVisible());
  }

  void askingToStopARunningJob_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("answer");
    for (const char* how : {"Cancel button", "Escape", "close box", "Enter on Cancel"}) {
      QTest::addRow("%s, OK", how) << how << int(QMessageBox::Ok);
      QTest::addRow("%s, Cancel", how) << how << int(QMessageBox::Cancel);
    }
  }
  void askingToStopARunningJob() {
    QFETCH(QString, how);
    QFETCH(int, answer);
    HeldJob job;
    DialogFixture fixture({.Arguments = {L"velbrook", job.Source.toStdWString(), job.Target.toStdWString()}});
    HeldFifo pipe(job.Target);
    QVERIFY(pipe.Valid());
    QVERIFY(fixture.ShowActive());
    QSignalSpy ended(&fixture.Dialog(), &QDialog::finished);
    size_t boxesWhenEnded = 0;
    connect(&fixture.Dialog(), &QDialog::finished, this, [&] { boxesWhenEnded = fixture.Boxes.size(); });
    fixture.Controls().StartButton->click();
    QVERIFY(pipe.ReadUntil(MiB));
    QVERIFY(!fixture.Job().Run.StopRequested);  // still held: whatever stops it now is the answer
    fixture.Answers.push_back(QMessageBox::StandardButton(answer));

    if (how == "Cancel button") QTest::mouseClick(fixture.Controls().CancelButton, Qt::LeftButton);
    if (how == "Escape") QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    if (how == "close box") fixture.Dialog().close();
    if (how == "Enter on Cancel") QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

    QTRY_COMPARE(fixture.BoxCaptions(), std::vector<QString>{"Cancel"});
    QCOMPARE(fixture.Boxes[0], ui::CancelBox());
    const bool confirmed = answer == QMessageBox::Ok;
    QCOMPARE(fixture.Job().Run.StopRequested.load(), confirmed);
    QCOMPARE(fixture.Job().Run.CloseRequested, confirmed);
    QVERIFY(fixture.Dialog().Controller().Running());
    QVERIFY(fixture.Dialog().isVisible());
    QCOMPARE(ended.count(), 0);

    pipe.Release();
    QVERIFY(WaitForJobEnd(fixture.Dialog()));
    // A stopped job is never reported as a success.
    QCOMPARE(fixture.BoxCaptions(), (std::vector<QString>{"Cancel", confirmed ? "Not completed" : "Done"}));
    const QStringList report = LogLines(fixture);
    QVERIFY(report.contains(QStringLiteral("Stopped by the user")) == confirmed);
    QVERIFY(report.contains(QStringLiteral("Copied Bytes: 8388608")) != confirmed);
    if (confirmed) {
      // The report and the warning box came first; then the window ended with result 0.
      QCOMPARE(ended.count(), 1);
      QCOMPARE(ended[0][0].toInt(), 0);
      QCOMPARE(boxesWhenEnded, size_t(2));
      QVERIFY(!fixture.Dialog().isVisible());
    } else {
      QCOMPARE(ended.count(), 0);
      QVERIFY(fixture.Dialog().isVisible());
    }
  }

  void aConfirmedCancelEndsTheProgramAfterTheReport() {
    HeldJob job;
    DialogFixture fixture({.Arguments = {L"velbrook", job.Source.toStdWString(), job.Target.toStdWString()}});
    HeldFifo pipe(job.Target);
    QVERIFY(pipe.Valid());
    CVelbrookDialog& dialog = fixture.Dialog();
    bool ran = false;
    QTimer::singleShot(0, &dialog, [&] {
      dialog.Controls().StartButton->click();
      if (!pipe.ReadUntil(MiB)) return;
      dialog.close();  // answered OK
      pipe.Release();
      ran = true;
    });
    QTimer::singleShot(30000, &dialog, [&] { dialog.done(99); });  // never hang the suite

    const int result = dialog.exec();

    QVERIFY(ran);
    QCOMPARE(result, 0);
    QCOMPARE(fixture.BoxCaptions(), (std::vector<QString>{"Cancel", "Not completed"}));
    QCOMPARE(fixture.Boxes[1].Icon, QMessageBox::Warning);
    QVERIFY(fixture.Boxes[1].Text.startsWith(QStringLiteral("Stopped by the user\n")));
    QVERIFY(LogLines(fixture).contains(QStringLiteral("Stopped by the user")));
  }

  void closingWhileIdle_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("ends");
    QTest::newRow("close box") << "close box" << true;
    QTest::newRow("Escape") << "Escape" << true;
    QTest::newRow("Enter in a path box") << "Enter in a path box" << false;
    QTest::newRow("Enter in the log") << "Enter in the log" << false;
    QTest::newRow("Cancel button is off") << "Cancel button" << false;
  }
  void closingWhileIdle() {
    QFETCH(QString, how);
    QFETCH(bool, ends);
    DialogFixture fixture({.Arguments = {L"velbrook", L"/tmp/a.dsk", L"/tmp/b.dsk"}});
    QVERIFY(fixture.ShowActive());
    QSignalSpy ended(&fixture.Dialog(), &QDialog::finished);

    if (how == "close box") fixture.Dialog().close();
    if (how == "Escape") QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    if (how == "Enter in a path box") QTest::keyClick(fixture.Controls().SourceBox, Qt::Key_Return);
    if (how == "Enter in the log") {
      fixture.Controls().Log->setFocus();
      QTest::keyClick(fixture.Controls().Log, Qt::Key_Return);
    }
    if (how == "Cancel button") QTest::mouseClick(fixture.Controls().CancelButton, Qt::LeftButton);
    QTest::qWait(50);

    QCOMPARE(ended.count(), ends ? 1 : 0);
    QCOMPARE(fixture.Dialog().isVisible(), !ends);
    QVERIFY(fixture.Boxes.empty());  // nor was Start pressed, which would have refused these paths
  }

  void aLateConfirmationLeavesTheWindowOpen() {
    // The job ends while the "Cancel" question is open; OK then has nothing left to stop, and
    // must not close the window at the end of the next job either.
    HeldJob job;
    DialogFixture fixture({.Arguments = {L"velbrook", job.Source.toStdWString(), job.Target.toStdWString()}});
    HeldFifo pipe(job.Target);
    QVERIFY(pipe.Valid());
    QVERIFY(fixture.ShowActive());
    fixture.WhileShown = [&](const ui::MessageBoxRequest& box) {
      if (box.Caption != "Cancel") return;
      pipe.Release();
      QVERIFY(WaitForJobEnd(fixture.Dialog()));
    };
    fixture.Controls().StartButton->click();
    QVERIFY(pipe.ReadUntil(MiB));
    fixture.Dialog().close();
    QCOMPARE(fixture.BoxCaptions(), (std::vector<QString>{"Cancel", "Done"}));
    QVERIFY(!fixture.Job().Run.CloseRequested);
    QVERIFY(fixture.Dialog().isVisible());

    const QString secondTarget = job.Folder.filePath("second.dsk");
    fixture.TypeAndLeave(fixture.Controls().TargetBox, secondTarget);
    fixture.Controls().StartButton->click();
    QVERIFY(WaitForJobEnd(fixture.Dialog()));
    QCOMPARE(fixture.BoxCaptions(), (std::vector<QString>{"Cancel", "Done", "Done"}));
    QVERIFY(fixture.Dialog().isVisible());
  }

  void aCancelQuestionOpenAtTheEndOfTheJobClosesWithIt() {
    // The real "Cancel" box: the job ends while it is open. It closes with the job as if
    // answered No, the result is shown after it, and it does not come back.
    HeldJob job;
    DialogFixture fixture({.Arguments = {L"velbrook", job.Source.toStdWString(), job.Target.toStdWString()}});
    HeldFifo pipe(job.Target);
    QVERIFY(pipe.Valid());
    QVERIFY(fixture.ShowActive());
    fixture.RealBoxCaptions = {"Cancel"};
    bool questionOpenWithResult = false;
    fixture.WhileShown = [&](const ui::MessageBoxRequest& box) {
      if (box.Caption == "Done") questionOpenWithResult = ShownBox(fixture.Dialog(), "Cancel") != nullptr;
    };
    fixture.Controls().StartButton->click();
    QVERIFY(pipe.ReadUntil(MiB));

    // Inside the question: once it is on screen the job is let go. A question still open
    // after the job's end is answered No here, so that the failure does not hang the test.
    bool released = false;
    bool questionOpenAfterTheEnd = false;
    QDeadlineTimer deadline(20000);
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, this, [&] {
      QMessageBox* question = ShownBox(fixture.Dialog(), "Cancel");
      if (!released && question) {
        released = true;
        pipe.Release();
      } else if (released && !fixture.Dialog().Controller().Running()) {
        questionOpenAfterTheEnd = question != nullptr;
        if (question) question->button(QMessageBox::Cancel)->click();
        watcher.stop();
      } else if (deadline.hasExpired() && question) {
        question->button(QMessageBox::Cancel)->click();
      }
    });
    watcher.start(20);
    fixture.Dialog().close();
    QVERIFY(QTest::qWaitFor([&] { return !watcher.isActive(); }, 20000));

    QVERIFY(released);
    QVERIFY(!questionOpenWithResult);
    QVERIFY(!questionOpenAfterTheEnd);
    QCOMPARE(fixture.BoxCaptions(), (std::vector<QString>{"Cancel", "Done"}));
    QVERIFY(LogLines(fixture).contains("Copied Bytes: 8388608"));
    QVERIFY(!fixture.Job().Run.CloseRequested);
    QVERIFY(fixture.Dialog().isVisible());
  }

  void aSecondCloseRequestWhileAskingAsksNothingMore() {
    HeldJob job;
    DialogFixture fixture({.Arguments = {L"velbrook", job.Source.toStdWString(), job.Target.toStdWString()}});
    HeldFifo pipe(job.Target);
    QVERIFY(pipe.Valid());
    QVERIFY(fixture.ShowActive());
    fixture.Answers = {QMessageBox::Cancel};
    int closes = 0;
    fixture.WhileShown = [&](const ui::MessageBoxRequest& box) {
      if (box.Caption == "Cancel" && ++closes == 1) fixture.Dialog().close();  // the window manager asks again
    };
    fixture.Controls().StartButton->click();
    QVERIFY(pipe.ReadUntil(MiB));
    fixture.Dialog().close();
    QCOMPARE(fixture.BoxCaptions(), std::vector<QString>{"Cancel"});
    QVERIFY(fixture.Dialog().Controller().Running());

    pipe.Release();
    QVERIFY(WaitForJobEnd(fixture.Dialog()));
    QCOMPARE(fixture.BoxCaptions(), (std::vector<QString>{"Cancel", "Done"}));
    QVERIFY(fixture.Dialog().isVisible());
  }

  void aCancelClickThatMeetsTheEndOfTheJobChangesNothing() {
    HeldJob job;
    DialogFixture fixture({.Arguments = {L"velbrook", job.Source.toStdWString(), job.Target.toStdWString()}});
    HeldFifo pipe(job.Target);
    QVERIFY(pipe.Valid());
    QVERIFY(fixture.ShowActive());
    fixture.Controls().StartButton->click();
    // Let the job end without handling events: its finish is queued before the click's effect.
    QVERIFY(pipe.ReadToEndNow());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    QVERIFY(fixture.Controls().CancelButton->isEnabled());

    QTest::mouseClick(fixture.Controls().CancelButton, Qt::LeftButton);

    QVERIFY(WaitForJobEnd(fixture.Dialog()));
    QTest::qWait(50);
    QCOMPARE(fixture.BoxCaptions(), std::vector<QString>{"Done"});
    QVERIFY(fixture.Dialog().isVisible());
  }

  // A compressed image does not say how large its disk is, but its file has a size: the bar
  // follows how much of the file has been read, and is full when the job is done.
  void theProgressBarFollowsACompressedSourceThroughItsFile() {
    QTemporaryDir folder;
    const QByteArray bytes = SourceBytes(2 * MiB);
    const QString packed = WriteFile(folder.filePath("packed.dsk.zz"), qCompress(bytes, 1).mid(4));
    DialogFixture fixture({.Arguments = {L"velbrook", packed.toStdWString(), folder.filePath("one.dsk").toStdWString()}});
    QVERIFY(fixture.ShowActive());
    QProgressBar* bar = fixture.Controls().ProgressBar;

    fixture.Controls().StartButton->click();
    QVERIFY(bar->isVisible());
    QVERIFY(WaitForJobEnd(fixture.Dialog()));
    QVERIFY(LogLines(fixture).contains("Source Bytes: Unknown"));
    QVERIFY(LogLines(fixture).contains("Copied Bytes: 2097152"));
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->value(), bar->maximum());
  }

  void moreInfoDuringAJobLeavesItAlone() {
    HeldJob job;
    DialogFixture fixture({.Arguments = {L"velbrook", job.Source.toStdWString(), job.Target.toStdWString()}});
    HeldFifo pipe(job.Target);
    QVERIFY(pipe.Valid());
    QVERIFY(fixture.ShowActive());
    fixture.Controls().StartButton->click();
    QVERIFY(pipe.ReadUntil(MiB));

    QTest::mouseClick(fixture.Controls().MoreInfoButton, Qt::LeftButton);

    QCOMPARE(fixture.OpenedUrls.size(), size_t(1));
    const QUrl guide = fixture.OpenedUrls[0];
    QVERIFY(guide.isLocalFile());
    QFile page(guide.toLocalFile());
    QVERIFY(page.open(QIODevice::ReadOnly));
    QVERIFY(page.readAll().contains("Velbrook"));
    QVERIFY(fixture.Dialog().Controller().Running());
    QVERIFY(!fixture.Job().Run.StopRequested);

    pipe.Release();
    QVERIFY(WaitForJobEnd(fixture.Dialog()));
    QVERIFY(LogLines(fixture).contains(QStringLiteral("Copied Bytes: 8388608")));
    QCOMPARE(fixture.BoxCaptions(), std::vector<QString>{"Done"});
  }

  void startAsksBeforeAnImageIsReplaced() {
    QTemporaryDir folder;
    const QString source = WriteFile(folder.filePath("source.dsk"), SourceBytes(2 * MiB));
    const QByteArray old = SourceBytes(3000);
    const QString target = WriteFile(folder.filePath("old.dsk"), old);
    DialogFixture fixture({.Arguments = {L"velbrook", source.toStdWString(), target.toStdWString()}});
    QVERIFY(fixture.ShowActive());

    fixture.Answers.push_back(QMessageBox::Cancel);
    fixture.Controls().StartButton->click();
    QCOMPARE(fixture.BoxCaptions(), std::vector<QString>{"Replace"});
    QCOMPARE(fixture.Boxes[0].Text, QStringLiteral("Replace the existing image %1?\nIt holds 2.92 KB, and stays as "
                                                   "it is until the new image is complete.")
                                        .arg(target));
    QCOMPARE(fixture.Boxes[0].DefaultButton, QMessageBox::Cancel);
    QVERIFY(!fixture.Dialog().Controller().Running());
    QFile kept(target);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), old);

    // A name confirmed in Save Image is not asked about again.
    fixture.Boxes.clear();
    fixture.ChosenFile = target;
    fixture.Dialog().OnCommand(ui::CommandId::SaveImage);
    fixture.Controls().StartButton->click();
    QVERIFY(WaitForJobEnd(fixture.Dialog()));
    QCOMPARE(fixture.BoxCaptions(), std::vector<QString>{"Done"});
    QCOMPARE(QFileInfo(target).size(), 2 * MiB);
  }
};

}  // namespace velbrook::test

using velbrook::test::JobTest;
VELBROOK_UI_TEST(JobTest);
#include "job_test.moc"
