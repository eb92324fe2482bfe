// The questions the window asks before a start goes on: writing over a used disk and copying a
// disk mounted for writing. Yes goes on; No, Escape or Enter (No is the default) leave every
// disk as it was.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "dialog_fixture.h"
#include "message_boxes.h"
#include "test_registry.h"

#ifdef VELBROOK_UI_TESTS_LOOP_DEVICES
#include "support/file_helpers.h"
#include "support/loop_device.h"
#include "support/machine_support.h"
#include "support/mounted_partition.h"
#endif

namespace velbrook::test {
namespace {

// Answers the box with `caption` as a person does, once it is on screen: a click on
// `button`, or `keys` typed into it. Tab moves the focus on until it reaches `button`.
class OnScreenAnswer : public QObject {
 public:
  // Polling starts at construction, so build this object before the call that opens the box. That
  // call blocks in the box's own event loop, and the timer still fires there every 10 ms.
  OnScreenAnswer(QString caption, QMessageBox::StandardButton button, QString keys)
      : Caption(std::move(caption)), Button(button), Keys(std::move(keys)) {
    connect(&Poll, &QTimer::timeout, this, [this] { TryAnswer(); });
    Poll.start(10);
  }
  // True once a box with the caption was found. It is set before the input is sent, so it says
  // nothing about which answer came out; tests check that separately.
  [[nodiscard]] bool Answered() const { return Done; }

 private:
  // Each tick looks at the active modal widget and gives up until it is a visible message box with
  // the right caption. A box with another caption is left unanswered.
  void TryAnswer() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || box->windowTitle() != Caption) return;
    // The input below can close the box or run more events, so the timer stops first and one
    // object answers one box only.
    Poll.stop();
    Done = true;
    QAbstractButton* target = box->button(Button);
    if (Keys == "click") {
      QTest::mouseClick(target, Qt::LeftButton);
      return;
    }
    // The words are worked through in order: "Tab Space" first moves the focus to the target, then
    // presses Space on it.
    for (const QString& key : Keys.split(' ')) {
      if (key == "Tab") {
        // The focused widget is looked up again for each press because every Tab can move the
        // focus. The limit of five ends the loop when the target never gets the focus.
        for (int presses = 0; presses < 5 && !target->hasFocus(); ++presses) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      }
      if (key == "Space") QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
      // Return goes to whatever has the focus. After "Tab" that is the chosen button; alone it
      // shows what the box does by default.
      if (key == "Return") QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      if (key == "Escape") QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
      // Closing the window presses no button, so the result is the one QMessageBox gives for its
      // escape button.
      if (key == "close") box->close();
    }
  }

  QString Caption;
  QMessageBox::StandardButton Button;
  QString Keys;
  QTimer Poll;
  bool Done = false;
};

}  // namespace

// The first two tests work on the boxes alone. The last two press Start in a real dialog with a
// loop device as target or source, and are skipped in builds without that support.
class StartQuestionsTest : public QObject {
  Q_OBJECT

 private slots:
  void escapeAndEnterAnswerNo_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Escape") << int(Qt::Key_Escape);
    QTest::newRow("Enter") << int(Qt::Key_Return);
  }
  // The box is opened with show(), which returns at once, so the test can send the key itself and
  // needs no timer.
  void escapeAndEnterAnswerNo() {
    QFETCH(int, key);
    QWidget owner;
    const std::unique_ptr<QMessageBox> box =
        ui::BuildMessageBox(&owner, ui::GoOnBox(QStringLiteral("Overwrite Disk"), QStringLiteral("Write over it?")));
    QCOMPARE(int(box->standardButtons()), int(QMessageBox::Yes | QMessageBox::No));
    QCOMPARE(int(box->icon()), int(QMessageBox::Warning));
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    // The key goes to the box and not to a button. Enter then takes the default button and Escape
    // the escape button, and both must be No.
    QTest::keyClick(box.get(), Qt::Key(key));
    QCOMPARE(box->clickedButton(), box->button(QMessageBox::No));
  }

  // "button" is the one to click or to reach with Tab, while "answer" is what the call must
  // return. They differ where the keys never use the button, as with Return, Escape or close.
  void theShownBoxAnswersWithTheButtonChosen_data() {
    QTest::addColumn<QString>("buttons");
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("answer");
    const int yes = QMessageBox::Yes, no = QMessageBox::No, ok = QMessageBox::Ok, cancel = QMessageBox::Cancel;
    QTest::newRow("Yes/No, Yes clicked") << "Yes/No" << yes << "click" << yes;
    QTest::newRow("Yes/No, Tab Space on Yes") << "Yes/No" << yes << "Tab Space" << yes;
    QTest::newRow("Yes/No, Tab Return on Yes") << "Yes/No" << yes << "Tab Return" << yes;
    QTest::newRow("Yes/No, No clicked") << "Yes/No" << no << "click" << no;
    // Yes is named but never reached, since there is no Tab. Return therefore falls on the
    // default, No.
    QTest::newRow("Yes/No, Return") << "Yes/No" << yes << "Return" << no;
    QTest::newRow("Yes/No, Escape") << "Yes/No" << yes << "Escape" << no;
    QTest::newRow("Yes/No, closed") << "Yes/No" << yes << "close" << no;
    QTest::newRow("OK/Cancel, OK clicked") << "OK/Cancel" << ok << "click" << ok;
    QTest::newRow("OK/Cancel, Tab Space on OK") << "OK/Cancel" << ok << "Tab Space" << ok;
    // The truncate question defaults to its refusing button too, so a bare Return gives Cancel.
    QTest::newRow("OK/Cancel, Return") << "OK/Cancel" << ok << "Return" << cancel;
    QTest::newRow("OK/Cancel, closed") << "OK/Cancel" << ok << "close" << cancel;
    QTest::newRow("OK, Return") << "OK" << ok << "Return" << ok;
    // With a single button there is nothing to refuse, so closing the box also counts as OK.
    QTest::newRow("OK, closed") << "OK" << ok << "close" << ok;
  }
  void theShownBoxAnswersWithTheButtonChosen() {
    QFETCH(QString, buttons);
    QFETCH(int, button);
    QFETCH(QString, keys);
    QFETCH(int, answer);
    QWidget owner;
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    const ui::MessageBoxRequest request = buttons == "Yes/No"      ? ui::GoOnBox("Question", "Go on?")
                                          : buttons == "OK/Cancel" ? ui::TruncateBox("Go on?")
                                                                   : ui::DoneBox("Copied.");
    // The caption is taken from the request, so the helper waits for exactly the box that the next
    // line shows.
    OnScreenAnswer person(request.Caption, QMessageBox::StandardButton(button), keys);
    QCOMPARE(int(ui::ShowMessageBox(&owner, request)), answer);
    // Without this check, a call that returned the expected value and never showed a box would
    // pass.
    QVERIFY(person.Answered());
  }

  void aUsedTargetDiskIsWrittenOverOnlyOnYes_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("written");
    QTest::newRow("Yes") << int(QMessageBox::Yes) << true;
    QTest::newRow("No") << int(QMessageBox::No) << false;
  }
  void aUsedTargetDiskIsWrittenOverOnlyOnYes() {
#ifndef VELBROOK_UI_TESTS_LOOP_DEVICES
    QSKIP("the test support library with loop devices is not part of this build");
#else
    QFETCH(int, answer);
    QFETCH(bool, written);
    if (const std::string why = missingLoopDeviceSupport(); !why.empty()) QSKIP(why.c_str());
    QTemporaryDir folder;
    // The source is half the size of the disk, so the comparison at the end also covers the part
    // of the disk that the copy does not reach.
    const Bytes source = patternBytes(71, 2 * 1048576);
    const Bytes used = patternBytes(72, 4 * 1048576);  // a first sector that is not empty
    writeFile(folder.filePath("source.dsk").toStdString(), source);
    writeFile(folder.filePath("card.img").toStdString(), used);
    LoopDevice card(folder.filePath("card.img").toStdString());
    const QString node = QString::fromStdString(card.path().string());
    DialogFixture fixture({.Arguments = {L"velbrook", folder.filePath("source.dsk").toStdWString(), node.toStdWString()}});
    // The question as the program shows it, answered with a click.
    fixture.RealBoxCaptions = {"Overwrite Disk"};
    // It has to be polling before Start is clicked, because the question is asked and answered
    // within that click.
    OnScreenAnswer person("Overwrite Disk", QMessageBox::StandardButton(answer), "click");
    QVERIFY(fixture.ShowActive());

    fixture.Controls().StartButton->click();
    QVERIFY(person.Answered());
    QVERIFY(WaitForJobEnd(fixture.Dialog(), 60000));

    QVERIFY(!fixture.Boxes.empty());
    const ui::MessageBoxRequest& question = fixture.Boxes[0];
    QCOMPARE(question.Caption, QStringLiteral("Overwrite Disk"));
    QCOMPARE(question.DefaultButton, QMessageBox::No);
    // The size comes from the 4 * 1048576 bytes of the image file, which gives 4.00.
    QVERIFY2(question.Text.contains(" (" + node + ") is not empty: 4.00 MB.\nEverything on it will be lost"),
             qPrintable(question.Text));
    // The whole list is compared, so an extra box, such as an error, fails the test as well.
    QCOMPARE(fixture.BoxCaptions(), written ? (std::vector<QString>{"Overwrite Disk", "Done"})
                                            : std::vector<QString>{"Overwrite Disk"});
    // The device is detached before its backing file is read, so that the comparison does not run
    // while the device still holds the file.
    card.detach();
    Bytes expected = used;
    // After Yes, bytes 0 to 2097151 are the source, 2097152 to 3145727 keep their old content and
    // 3145728 to 4194303 are zero. After No the old bytes must all be there.
    if (written) {
      // A used disk loses its partition tables first: its last MiB, where a GPT keeps its backup, is zeros.
      std::fill(expected.end() - 1048576, expected.end(), std::uint8_t{0});
      std::copy(source.begin(), source.end(), expected.begin());
    }
    QVERIFY(readFile(folder.filePath("card.img").toStdString()) == expected);
#endif
  }

  void aSourceMountedForWritingIsCopiedOnlyOnYes_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("copied");
    QTest::newRow("Yes") << int(QMessageBox::Yes) << true;
    QTest::newRow("No") << int(QMessageBox::No) << false;
  }
  void aSourceMountedForWritingIsCopiedOnlyOnYes() {
#ifndef VELBROOK_UI_TESTS_LOOP_DEVICES
    QSKIP("the test support library with loop devices is not part of this build");
#else
    QFETCH(int, answer);
    QFETCH(bool, copied);
    if (const std::string why = missingPartitionSupport(); !why.empty()) QSKIP(why.c_str());
    QTemporaryDir folder;
    writeFile(folder.filePath("disk.img").toStdString(), Bytes(16 * 1048576, 0));
    QVERIFY(QDir(folder.path()).mkdir("mnt"));
    // Destruction runs in reverse order: the dialog goes first, then the mount, the loop device
    // and last the folder with the image. Keep the declarations in this order.
    LoopDevice disk(folder.filePath("disk.img").toStdString());
    MountedPartition partition(disk, folder.filePath("mnt").toStdString());
    // Nothing creates this file beforehand, so its existence at the end shows whether the copy
    // went ahead.
    const QString image = folder.filePath("disk.dsk");
    DialogFixture fixture({.Arguments = {L"velbrook", QString::fromStdString(disk.path().string()).toStdWString(),
                                         image.toStdWString()}});
    // This answer is handed to the fixture, with no OnScreenAnswer and no entry in RealBoxCaptions
    // as in the overwrite test.
    fixture.Answers = {QMessageBox::StandardButton(answer)};
    QVERIFY(fixture.ShowActive());

    fixture.Controls().StartButton->click();
    QVERIFY(WaitForJobEnd(fixture.Dialog(), 60000));

    QVERIFY(!fixture.Boxes.empty());
    QCOMPARE(fixture.Boxes[0].Caption, QStringLiteral("Mounted Disk"));
    QCOMPARE(fixture.Boxes[0].DefaultButton, QMessageBox::No);
    QVERIFY2(fixture.Boxes[0].Text.contains("mounted for writing at " + folder.filePath("mnt")),
             qPrintable(fixture.Boxes[0].Text));
    QCOMPARE(QFile::exists(image), copied);
#endif
  }
};

// Adds a factory under the class name before main runs. That name is the argument that selects
// this class.
VELBROOK_UI_TEST(StartQuestionsTest);

}  // namespace velbrook::test

#include "start_questions_test.moc"
