// The log pane, the four message boxes and the file dialogs as they are built.
#include <QApplication>
#include <QFile>
#include <QInputDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include "dialog_fixture.h"
#include "entry_question.h"
#include "file_dialogs.h"
#include "log_pane.h"
#include "message_boxes.h"
#include "test_registry.h"

namespace velbrook::test {

// Checks the log text the dialog appends, the boxes and dialogs built from request values, and
// what Start does when a job is refused. Most tests are table-driven: Qt Test runs a slot once for
// each row that its namesake ending in _data has filled, and the slot fetches the columns by name.
// Tests that need the window build their own DialogFixture, which records boxes and entry
// questions instead of waiting for a user. The builders are examined without showing anything; one
// test answers the real modal list from a timer.
class MessagesTest : public QObject {
  Q_OBJECT

 private slots:
  // The two expectations differ: text is what the pane gives back, with CR LF, while shown lists
  // the document's paragraphs, which carry no break. Each appended line ends in a break, so an
  // empty paragraph closes every list: a and b make three blocks.
  void appendLogAddsLinesAtTheEnd_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("two lines") << "" << QStringList{"a", "b"} << "a\r\nb\r\n" << QStringList{"a", "b", ""};
    QTest::newRow("after a header") << "Source: s\r\nTarget: t\r\n" << QStringList{"Start Time: x"}
                                    << "Source: s\r\nTarget: t\r\nStart Time: x\r\n"
                                    << QStringList{"Source: s", "Target: t", "Start Time: x", ""};
    // One call with a break inside gives two paragraphs, and only one further break is added,
    // after the whole of it.
    QTest::newRow("a line with its own breaks") << "" << QStringList{"one\r\ntwo"} << "one\r\ntwo\r\n"
                                                << QStringList{"one", "two", ""};
    // An empty line still adds its break: "x" and the blank line are followed by the empty last
    // block, which makes three.
    QTest::newRow("empty line") << "x\r\n" << QStringList{""} << "x\r\n\r\n" << QStringList{"x", "", ""};
  }
  void appendLogAddsLinesAtTheEnd() {
    QFETCH(QString, before);
    QFETCH(QStringList, lines);
    QFETCH(QString, text);
    QFETCH(QStringList, shown);
    DialogFixture fixture;
    fixture.Dialog().ReplaceLog(before.toStdWString());
    // Where the user left the caret or a selection does not matter.
    QTextCursor atStart = fixture.Controls().Log->textCursor();
    // Selects the whole first block, so an append that worked at the user's cursor would overwrite
    // the first line instead of adding at the end.
    atStart.movePosition(QTextCursor::Start);
    atStart.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    // textCursor() hands out a copy, so the selection exists in the pane only once it is set back.
    fixture.Controls().Log->setTextCursor(atStart);
    for (const QString& line : lines) fixture.Dialog().AppendLog(line.toStdWString());
    QCOMPARE(fixture.Controls().Log->Text(), text);
    QStringList blocks;
    // Walks the document itself, because Text() contains CRs by design and could not show whether
    // one had strayed into a paragraph.
    for (QTextBlock block = fixture.Controls().Log->document()->begin(); block.isValid(); block = block.next()) {
      blocks << block.text();
      QVERIFY2(!block.text().contains('\r'), "a CR must not show in the pane");
    }
    QCOMPARE(blocks, shown);
  }

  // The appended lines are blocks 0 to 199, and block 200 is the empty one after the last break.
  // The last line with text is therefore block 199, not the last block.
  void theLastLineStaysInView() {
    DialogFixture fixture;
    fixture.Dialog().show();
    ui::LogPane* pane = fixture.Controls().Log;
    for (int i = 0; i < 200; ++i) fixture.Dialog().AppendLog(QStringLiteral("line %1").arg(i).toStdWString());
    QScrollBar* bar = pane->verticalScrollBar();
    // Without this the next comparison would prove nothing: if all lines fitted, value and maximum
    // would both be 0.
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    // The last text line is painted inside the pane.
    QTextCursor last(pane->document()->findBlockByNumber(199));
    // cursorRect() gives viewport coordinates, so it is compared with the viewport's rectangle and
    // not the pane's. The centre is enough; an edge of the line may be clipped.
    QVERIFY(pane->viewport()->rect().contains(pane->cursorRect(last).center()));
  }

  // Boxes that ask before going on offer OK and Cancel with Cancel as the default, so a stray
  // Enter does not continue. Boxes that only report have OK alone.
  void boxesAsBuilt_data() {
    QTest::addColumn<ui::MessageBoxRequest>("request");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("defaultButton");
    const int okCancel = QMessageBox::Ok | QMessageBox::Cancel;
    QTest::newRow("error") << ui::ErrorBox("Source file not found") << "Error" << "Source file not found"
                           << int(QMessageBox::Critical) << int(QMessageBox::Ok) << int(QMessageBox::Ok);
    QTest::newRow("truncate") << ui::TruncateBox("Source larger than target drive. Continue anyway?") << "Truncate"
                              << "Source larger than target drive. Continue anyway?" << int(QMessageBox::Warning)
                              << okCancel << int(QMessageBox::Cancel);
    QTest::newRow("cancel") << ui::CancelBox() << "Cancel" << "Cancel the running task?" << int(QMessageBox::Warning)
                            << okCancel << int(QMessageBox::Cancel);
    QTest::newRow("done") << ui::DoneBox("Copied 2.28 MB in 0:00:01s") << "Done" << "Copied 2.28 MB in 0:00:01s"
                          << int(QMessageBox::Information) << int(QMessageBox::Ok) << int(QMessageBox::Ok);
    QTest::newRow("replace") << ui::ReplaceBox("Replace the existing image a.dsk?") << "Replace"
                             << "Replace the existing image a.dsk?" << int(QMessageBox::Warning) << okCancel
                             << int(QMessageBox::Cancel);
    // A job that stopped early gets the warning icon but no choice, as there is nothing left to
    // decide. Reason and amount copied share one text, split by a newline.
    QTest::newRow("ended early") << ui::EndedEarlyBox("Target full at offset 1048576\nCopied 1.00 MB in 0:00:01s")
                                 << "Not completed" << "Target full at offset 1048576\nCopied 1.00 MB in 0:00:01s"
                                 << int(QMessageBox::Warning) << int(QMessageBox::Ok) << int(QMessageBox::Ok);
  }
  void boxesAsBuilt() {
    QFETCH(ui::MessageBoxRequest, request);
    QFETCH(QString, caption);
    QFETCH(QString, text);
    QFETCH(int, icon);
    QFETCH(int, buttons);
    QFETCH(int, defaultButton);
    QWidget owner;
    // The box has two owners, the parent widget and the unique_ptr. Being declared after owner, it
    // is destroyed first and leaves the parent's child list; in the reverse order the parent would
    // delete it and the pointer would delete it again.
    const std::unique_ptr<QMessageBox> box = ui::BuildMessageBox(&owner, request);
    QCOMPARE(box->windowTitle(), caption);
    QCOMPARE(box->text(), text);
    QCOMPARE(int(box->icon()), icon);
    QCOMPARE(int(box->standardButtons()), buttons);
    // defaultButton() returns a pointer, so the expected standard button is first looked up in
    // this same box.
    QCOMPARE(box->defaultButton(), box->button(QMessageBox::StandardButton(defaultButton)));
    QCOMPARE(box->parentWidget(), &owner);
  }

  // Opening demands an existing file and also offers downloaded formats. Saving accepts a name
  // that does not exist yet and leaves that filter out.
  void fileDialogsAsBuilt_data() {
    QTest::addColumn<ui::FileDialogRequest>("request");
    QTest::addColumn<int>("acceptMode");
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<QString>("initialFile");
    QTest::addColumn<QStringList>("filters");
    const QString images = "Disk Image (*.dsk *.dsk.gz *.dsk.bz2 *.dsk.zz *.dsk.zst *.dsk.xz)";
    QTest::newRow("open") << ui::OpenImageRequest("/tmp/a.dsk.gz") << int(QFileDialog::AcceptOpen)
                          << int(QFileDialog::ExistingFile) << "a.dsk.gz"
                          << QStringList{images,
                                         "Downloaded Image (*.img *.img.gz *.img.xz *.img.zst *.img.bz2 *.iso *.zip)",
                                         "All files (*)"};
    QTest::newRow("save") << ui::SaveImageRequest("disk1") << int(QFileDialog::AcceptSave) << int(QFileDialog::AnyFile)
                          << "disk1" << QStringList{images, "All files (*)"};
  }
  void fileDialogsAsBuilt() {
    QFETCH(ui::FileDialogRequest, request);
    QFETCH(int, acceptMode);
    QFETCH(int, fileMode);
    QFETCH(QString, initialFile);
    QFETCH(QStringList, filters);
    const std::unique_ptr<QFileDialog> dialog = ui::BuildFileDialog(nullptr, request);
    QCOMPARE(int(dialog->acceptMode()), acceptMode);
    QCOMPARE(int(dialog->fileMode()), fileMode);
    // The question about replacing an existing file stays with the dialog.
    QVERIFY(!dialog->testOption(QFileDialog::DontConfirmOverwrite));
    // The dialog adds no extension of its own; the settings decide it after the user has confirmed
    // a name.
    QCOMPARE(dialog->defaultSuffix(), QString());
    QCOMPARE(dialog->nameFilters(), filters);
    // The dialog may return an absolute path for a bare name such as disk1, so only the end is
    // compared. value(0) yields an empty string for an empty list, which fails the check rather
    // than reading past the end.
    QVERIFY(dialog->selectedFiles().value(0).endsWith(initialFile));
  }

  void refusedStartShowsAnErrorAndChangesNothing_data() {
    QTest::addColumn<QString>("source");  // inside a temporary folder
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing source") << "missing.dsk" << "out.dsk" << "Source file not found";
    QTest::newRow("same paths") << "some.dsk" << "some.dsk" << "Specified source and target are the same";
    QTest::newRow("empty source file") << "empty.dsk" << "out.dsk" << "Source is zero bytes";
  }
  void refusedStartShowsAnErrorAndChangesNothing() {
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(QString, message);
    QTemporaryDir folder;
    // Opening for writing creates the file, and the temporary QFile closes it at the end of the
    // statement, leaving zero bytes.
    QFile(folder.filePath("empty.dsk")).open(QIODevice::WriteOnly);
    QFile some(folder.filePath("some.dsk"));
    QVERIFY(some.open(QIODevice::WriteOnly) && some.write("data") == 4);
    // Flushes the buffered data, so the dialog meets a file of four bytes and "same paths" is not
    // mistaken for an empty source.
    some.close();
    DialogFixture fixture({.Arguments = {L"velbrook", folder.filePath(source).toStdWString(),
                                         folder.filePath(target).toStdWString()}});
    // Marker text: a start that cleared or extended the log before refusing would alter it.
    fixture.Dialog().ReplaceLog(L"report of an earlier job\r\n");

    // click() runs the handler before it returns, so the outcome can be checked at once.
    fixture.Controls().StartButton->click();

    QCOMPARE(fixture.Boxes.size(), size_t(1));
    QCOMPARE(fixture.Boxes[0], ui::ErrorBox(message));
    QCOMPARE(fixture.Controls().Log->Text(), QStringLiteral("report of an earlier job\r\n"));
    QVERIFY(!fixture.Dialog().Controller().Running());
    QVERIFY(fixture.Controls().StartButton->isEnabled());
    QVERIFY(ReadStoredSettings().empty());  // refused before anything was stored
  }

  // answer is what the fixture replies in place of the list, result what the dialog makes of it.
  // Two names have the indexes 0 and 1, so 2 is out of range and comes back as -1, the same as a
  // cancelled question.
  void entryQuestionNamesTheArchive_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("result");
    QTest::newRow("second") << 1 << 1;
    QTest::newRow("cancelled") << -1 << -1;
    QTest::newRow("beyond the names") << 2 << -1;
  }
  void entryQuestionNamesTheArchive() {
    QFETCH(int, answer);
    QFETCH(int, result);
    DialogFixture fixture;
    fixture.EntryAnswer = answer;
    QCOMPARE(fixture.Dialog().ChooseEntry(L"/tmp/os.zip", {L"a.img", L"b.img"}), result);
    QCOMPARE(fixture.EntryQuestions.size(), size_t(1));
    QCOMPARE(fixture.EntryQuestions[0].Caption, QStringLiteral("Select Image"));
    QCOMPARE(fixture.EntryQuestions[0].Text,
             QStringLiteral("The archive /tmp/os.zip holds several images. Which one is the disk image?"));
    QCOMPARE(fixture.EntryQuestions[0].Names, (QStringList{"a.img", "b.img"}));
  }

  // The real list: only its names can be chosen, and the one chosen comes back as its index.
  void entryQuestionListGivesTheIndexChosen_data() {
    QTest::addColumn<bool>("accept");
    QTest::addColumn<int>("result");
    QTest::newRow("OK") << true << 2;
    QTest::newRow("Cancel") << false << -1;
  }
  void entryQuestionListGivesTheIndexChosen() {
    QFETCH(bool, accept);
    QFETCH(int, result);
    const ui::EntryQuestion question = ui::WhichEntryQuestion("os.zip", {"a.img", "b.iso", "c.raw"});
    // Starts as true so that the later check passes only if the callback has read the real dialog.
    bool editable = true;
    QString caption;
    // Must be armed before the list is shown, because that call blocks in its own event loop; the
    // timer fires inside that loop and finds the open dialog.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      editable = dialog->isComboBoxEditable();
      caption = dialog->windowTitle();
      // c.raw is the third name, hence index 2. The Cancel row makes the same choice and still
      // expects -1, so a selection alone does not count.
      dialog->setTextValue(QStringLiteral("c.raw"));
      if (accept) {
        dialog->accept();
      } else {
        dialog->reject();
      }
    });
    QCOMPARE(ui::ShowEntryQuestion(nullptr, question), result);
    QVERIFY(!editable);
    QCOMPARE(caption, QStringLiteral("Select Image"));
  }
};

}  // namespace velbrook::test

using velbrook::test::MessagesTest;
VELBROOK_UI_TEST(MessagesTest);
#include "messages_test.moc"
