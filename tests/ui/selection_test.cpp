// Naming the source and the target: typed paths, Open Image and Save Image with their
// initial names, the default image name, and the disk commands.
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "command_ids.h"
#include "dialog_fixture.h"
#include "file_dialogs.h"
#include "test_registry.h"

#ifdef VELBROOK_UI_TESTS_LOOP_DEVICES
#include "support/loop_device.h"
#include "support/machine_support.h"
#endif

namespace velbrook::test {
namespace CommandId = ui::CommandId;

namespace {

// Drives the dialog with typed text, start arguments and menu commands, then reads back the two
// path boxes, the job request and the preview. DialogFixture stands in for the pickers: a test
// sets ChosenFile or ChosenDisk before Choose() runs a command, and leaving them unset acts as a
// cancelled picker. What the file dialogs were asked accumulates in FileRequests. Typed text is
// taken when the box loses focus, on Return or when a menu button is opened, whereas arguments
// fill the boxes directly. Name proposals depend on what is on disk, so those tests first write
// real files here.
void WriteBytes(const QString& path, qint64 size) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  // QVERIFY returns only from the function it stands in. A failure here marks the test as failed,
  // but the calling slot runs on.
  QVERIFY(file.write(QByteArray(size, 'v')) == size);
}

}  // namespace

// Arguments hold the program name, then source, then target; Stored holds the settings present
// before the window is built. Tests that rely on keyboard focus call ShowActive() first, since
// focus changes are what make the dialog take the text.
class SelectionTest : public QObject {
  Q_OBJECT

 private slots:
  // No row creates its file, so the image rows are classified by name alone. A compression of -1
  // marks the disk rows, where that value is not looked at.
  void typedSourceIsTrimmedAndClassified_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("taken");
    QTest::addColumn<bool>("isDisk");
    QTest::addColumn<int>("compression");
    QTest::newRow("blanks around a drive") << R"(  \\.\PhysicalDrive3 )" << R"(\\.\PhysicalDrive3)" << true << -1;
    QTest::newRow("tabs around a device") << "\t/dev/sdc\t" << "/dev/sdc" << true << -1;
    QTest::newRow("gzip image") << "/tmp/img/a.dsk.gz" << "/tmp/img/a.dsk.gz" << false << int(CompressionKind::Gzip);
    QTest::newRow("unknown extension is plain") << "/tmp/img/a.bin" << "/tmp/img/a.bin" << false
                                                << int(CompressionKind::None);
    // Only the outer blank goes; the one inside belongs to the file name.
    QTest::newRow("blank inside kept") << " /tmp/my disk.dsk.bz2" << "/tmp/my disk.dsk.bz2" << false
                                       << int(CompressionKind::Bzip2);
  }
  void typedSourceIsTrimmedAndClassified() {
    QFETCH(QString, typed);
    QFETCH(QString, taken);
    QFETCH(bool, isDisk);
    QFETCH(int, compression);
    DialogFixture fixture;
    QVERIFY(fixture.ShowActive());
    fixture.TypeAndLeave(fixture.Controls().SourceBox, typed);
    QCOMPARE(fixture.Controls().SourceBox->text(), taken);
    // Box and request must agree: the trimmed path is written back to the box, not just used for
    // the job.
    QCOMPARE(QString::fromStdWString(fixture.Request().SourcePath), taken);
    QCOMPARE(fixture.Preview().SourceKind == EndpointKind::Disk, isDisk);
    if (!isDisk) QCOMPARE(int(fixture.Preview().SourceCompression), compression);
  }

  // The stored settings ask for compression of type 2, whose extension is .dsk.zz, so /tmp/typed
  // becomes /tmp/typed.dsk.zz.
  void enterInAPathBoxTakesThePathAndKeepsTheWindow() {
    DialogFixture fixture({.Stored = {{"CompressImage", 1}, {"CompressionType", 2}}});
    QVERIFY(fixture.ShowActive());
    QLineEdit* box = fixture.Controls().TargetBox;
    box->setFocus();
    QTest::keyClicks(box, "/tmp/typed");
    // In a Qt dialog Return normally presses the default button, hence the checks below that the
    // window is still open and the focus has not moved.
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(box->text(), QStringLiteral("/tmp/typed.dsk.zz"));
    QVERIFY(fixture.Dialog().isVisible());
    QVERIFY(box->hasFocus());
  }

  void leavingTheSourceBoxKeepsTheDiskLabelUntilTheTextChanges() {
    // Every loss of focus takes the box's text anew; the description that Source Disk gave
    // stays with the text it came with, and a typed source has none.
    DialogFixture fixture;
    QVERIFY(fixture.ShowActive());
    // Must be set before the command runs, as the fixture answers the disk list with it.
    fixture.ChosenDisk = ui::DiskChoice{L"/dev/sdz", L"Generic SSD"};
    fixture.Choose(CommandId::SourceDisk);
    QCOMPARE(fixture.Request().SourceLabel, std::wstring(L"Generic SSD"));
    fixture.Controls().SourceBox->setFocus();
    // Tab leaves the box with its text untouched, which takes the same path again without dropping
    // the label.
    QTest::keyClick(fixture.Controls().SourceBox, Qt::Key_Tab);
    QCOMPARE(fixture.Controls().SourceBox->text(), QStringLiteral("/dev/sdz"));
    QCOMPARE(fixture.Request().SourceLabel, std::wstring(L"Generic SSD"));
    // The text is trimmed before it is compared, so blanks around the same path do not count as a
    // change.
    fixture.TypeAndLeave(fixture.Controls().SourceBox, QStringLiteral(" /dev/sdz "));  // the same path
    QCOMPARE(fixture.Request().SourceLabel, std::wstring(L"Generic SSD"));
    fixture.TypeAndLeave(fixture.Controls().SourceBox, QStringLiteral("/dev/sdy"));
    QCOMPARE(fixture.Request().SourceLabel, std::wstring());
    fixture.TypeAndLeave(fixture.Controls().SourceBox, QStringLiteral("/dev/sdz"));  // back: still typed
    QCOMPARE(fixture.Request().SourceLabel, std::wstring());
  }

  // Opening its context menu takes the focus from a line edit. If that counted as leaving the box,
  // a half-typed path would be given an extension in the middle of editing.
  void theBoxOwnContextMenuDoesNotTakeTheText() {
    DialogFixture fixture;
    QVERIFY(fixture.ShowActive());
    QLineEdit* box = fixture.Controls().TargetBox;
    box->setFocus();
    QTest::keyClicks(box, "/tmp/half");
    bool sawMenu = false;
    QString textWhileMenuOpen;
    // Armed before the event is sent, so that the menu is found and closed even if showing it
    // blocks.
    QTimer::singleShot(0, [&] {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        sawMenu = true;
        // Read while the menu is still open, since later focus changes could alter the text.
        textWhileMenuOpen = box->text();
        menu->close();
      }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), box->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(box, &event);
    // Keeps the event loop running until the callback has been called, in case the menu opened
    // without blocking.
    QTRY_VERIFY(sawMenu);
    QCOMPARE(textWhileMenuOpen, QStringLiteral("/tmp/half"));
  }

  void openingAMenuTakesTheTypedTargetFirst() {
    // The Compression command must rename what the user typed, not what the box held before.
    DialogFixture fixture({.Stored = {{"CompressImage", 1}, {"CompressionType", 0}}});
    QVERIFY(fixture.ShowActive());
    QLineEdit* box = fixture.Controls().TargetBox;
    box->setFocus();
    QTest::keyClicks(box, "/tmp/typed.dsk.gz");
    // Closes the button's menu without choosing anything; otherwise the click below could wait for
    // a user.
    QTimer::singleShot(0, [&] {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) menu->close();
    });
    QTest::mouseClick(fixture.Controls().TargetMenuButton, Qt::LeftButton);
    // No command has run yet, so opening the menu is what brought the typed path into the request.
    // Type 0 is gzip, which leaves the .dsk.gz name as it was.
    QCOMPARE(QString::fromStdWString(fixture.Request().TargetPath), QStringLiteral("/tmp/typed.dsk.gz"));
    // Changing the type swaps the whole ending: .dsk.gz becomes .dsk.bz2 on the typed name.
    fixture.Choose(CommandId::Bzip2);
    QCOMPARE(box->text(), QStringLiteral("/tmp/typed.dsk.bz2"));
  }

  // A file path in the box becomes the dialog's initial name unchanged, while a drive or device
  // path gives an empty one. The leading blank survives because the text comes from an argument
  // and has not passed through the trimming of typed input.
  void openImageStartsFromTheSourceBox_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("initialName");
    QTest::newRow("empty") << "" << "";
    QTest::newRow("image path") << "/tmp/a.dsk.gz" << "/tmp/a.dsk.gz";
    QTest::newRow("leading blank kept") << " /tmp/a.dsk" << " /tmp/a.dsk";
    QTest::newRow("drive path gives no name") << R"(\\.\PhysicalDrive0)" << "";
    QTest::newRow("device node gives no name") << "/dev/sda" << "";
  }
  void openImageStartsFromTheSourceBox() {
    QFETCH(QString, source);
    QFETCH(QString, initialName);
    DialogFixture fixture({.Arguments = {L"velbrook", source.toStdWString()}});
    fixture.Choose(CommandId::OpenImage);
    QCOMPARE(fixture.FileRequests.size(), size_t(1));
    QCOMPARE(fixture.FileRequests[0], ui::OpenImageRequest(initialName));
    QCOMPARE(fixture.Controls().SourceBox->text(), source);  // cancelled: nothing changes
  }

  // The chosen file replaces the earlier source, and its compression is worked out anew from the
  // new name, blank included.
  void openImageTakesTheChosenFile() {
    DialogFixture fixture({.Arguments = {L"velbrook", L"/tmp/old.dsk"}});
    fixture.ChosenFile = QStringLiteral("/tmp/new image.dsk.bz2");
    fixture.Choose(CommandId::OpenImage);
    QCOMPARE(fixture.Controls().SourceBox->text(), QStringLiteral("/tmp/new image.dsk.bz2"));
    QCOMPARE(fixture.Preview().SourceCompression, CompressionKind::Bzip2);
    QVERIFY(fixture.Preview().SourceDecoded());
  }

  // Target text is proposed first, whatever it is. Failing that, an existing image file gives its
  // name without the image extension, so disk1.dsk.gz yields disk1. Everything else here yields an
  // empty name.
  void saveImageProposesAName_data() {
    QTest::addColumn<QString>("source");  // relative names are made inside a temporary folder
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("initialName");
    QTest::newRow("target text wins") << "disk1.dsk.gz" << "/tmp/t.dsk" << "/tmp/t.dsk";
    QTest::newRow("even a drive target") << "disk1.dsk.gz" << R"(\\.\PhysicalDrive2)" << R"(\\.\PhysicalDrive2)";
    QTest::newRow("image source: its stem") << "disk1.dsk.gz" << "" << "disk1";
    QTest::newRow("plain image source") << "raw copy.dsk" << "" << "raw copy";
    QTest::newRow("no image extension") << "raw.bin" << "" << "";
    // The name alone would qualify, but a folder is not an image, so nothing is proposed.
    QTest::newRow("a folder") << "folder.dsk" << "" << "";
    QTest::newRow("missing") << "missing.dsk.gz" << "" << "";
    QTest::newRow("disk that cannot be opened") << R"(\\.\PhysicalDrive4095)" << "" << "";
  }
  void saveImageProposesAName() {
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(QString, initialName);
    QTemporaryDir folder;
    QDir(folder.path()).mkdir("folder.dsk");
    WriteBytes(folder.filePath("disk1.dsk.gz"), 10);
    WriteBytes(folder.filePath("raw copy.dsk"), 10);
    WriteBytes(folder.filePath("raw.bin"), 10);
    // Device paths start with a backslash and are passed as they are; the other names are placed
    // in the temporary folder, where missing.dsk.gz is deliberately not created.
    const QString sourcePath = source.startsWith('\\') ? source : folder.filePath(source);
    FixtureOptions options{.Arguments = {L"velbrook", sourcePath.toStdWString()}};
    // An empty target is left out altogether, so the dialog starts with a source argument only.
    if (!target.isEmpty()) options.Arguments.push_back(target.toStdWString());
    DialogFixture fixture(options);
    fixture.Choose(CommandId::SaveImage);
    QCOMPARE(fixture.FileRequests.size(), size_t(1));
    QCOMPARE(fixture.FileRequests[0], ui::SaveImageRequest(initialName));
  }

  // The settings decide the extension, not the confirmed name: type 1 adds .dsk.bz2, and type 2
  // turns copy.dsk.gz into copy.dsk.zz without stacking the two. With nothing stored the result is
  // a plain .dsk.
  void saveImageGivesTheSettingsExtension_data() {
    QTest::addColumn<StoredValues>("stored");
    QTest::addColumn<QString>("confirmed");
    QTest::addColumn<QString>("target");
    QTest::newRow("bzip2 added") << StoredValues{{"CompressImage", 1}, {"CompressionType", 1}} << "/tmp/out/copy"
                                 << "/tmp/out/copy.dsk.bz2";
    QTest::newRow("typed gzip replaced") << StoredValues{{"CompressImage", 1}, {"CompressionType", 2}}
                                         << "/tmp/out/copy.dsk.gz" << "/tmp/out/copy.dsk.zz";
    QTest::newRow("plain") << StoredValues{} << "/tmp/out/Generic SSD-512110190592"
                           << "/tmp/out/Generic SSD-512110190592.dsk";
  }
  void saveImageGivesTheSettingsExtension() {
    QFETCH(StoredValues, stored);
    QFETCH(QString, confirmed);
    QFETCH(QString, target);
    DialogFixture fixture({.Stored = stored});
    fixture.ChosenFile = confirmed;
    fixture.Choose(CommandId::SaveImage);
    QCOMPARE(fixture.Controls().TargetBox->text(), target);
    QCOMPARE(QString::fromStdWString(fixture.Request().TargetPath), target);
    // A target alone does not enable Start.
    QVERIFY(!fixture.Controls().StartButton->isEnabled());  // no source yet
  }

  // In the abandoned rows ChosenDisk stays unset, as if the list had been closed without a choice,
  // and both boxes must keep their arguments.
  void diskCommandsTakeTheChosenDisk_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("chosen");
    QTest::newRow("source disk") << CommandId::SourceDisk << true;
    QTest::newRow("target disk") << CommandId::TargetDisk << true;
    QTest::newRow("source list abandoned") << CommandId::SourceDisk << false;
    QTest::newRow("target list abandoned") << CommandId::TargetDisk << false;
  }
  void diskCommandsTakeTheChosenDisk() {
    QFETCH(int, command);
    QFETCH(bool, chosen);
    DialogFixture fixture({.Arguments = {L"velbrook", L"/tmp/s.dsk", L"/tmp/t.dsk.gz"},
                           .Stored = {{"CompressImage", 1}}});
    if (chosen) fixture.ChosenDisk = ui::DiskChoice{LR"(\\.\PhysicalDrive7)", L"Some Disk"};
    fixture.Choose(command);
    const bool source = command == CommandId::SourceDisk;
    // Only the box the command belongs to may change. For Source Disk with a choice, the source
    // becomes the drive and the target stays /tmp/t.dsk.gz.
    const QString expectedSource = chosen && source ? R"(\\.\PhysicalDrive7)" : "/tmp/s.dsk";
    const QString expectedTarget = chosen && !source ? R"(\\.\PhysicalDrive7)" : "/tmp/t.dsk.gz";
    QCOMPARE(fixture.Controls().SourceBox->text(), expectedSource);
    QCOMPARE(fixture.Controls().TargetBox->text(), expectedTarget);
    // A disk target leaves the compression settings as they were.
    QVERIFY(fixture.Request().CompressImage);
  }

  void withoutADiskListTheDiskCommandsAreGreyed() {
    DialogFixture fixture({.WithDiskChooser = false});
    for (QMenu* menu : {fixture.Dialog().SourceMenu(), fixture.Dialog().TargetMenu()}) {
      for (QAction* item : menu->actions()) {
        const int id = item->data().toInt();
        const bool diskCommand = id == CommandId::SourceDisk || id == CommandId::TargetDisk;
        // Checks both directions at once: the disk commands are disabled and every other entry of
        // the two menus stays enabled.
        QCOMPARE(item->isEnabled(), !diskCommand);
      }
    }
  }

  void saveImageProposesTheDiskLabelAndSize() {
#ifndef VELBROOK_UI_TESTS_LOOP_DEVICES
    QSKIP("the test support library with loop devices is not part of this build");
#else
    // Decided at run time, because a build with the support library can still run on a machine
    // that cannot set up loop devices.
    if (const std::string why = missingLoopDeviceSupport(); !why.empty()) QSKIP(why.c_str());
    QTemporaryDir folder;
    const qint64 size = 3 * 1024 * 1024;
    WriteBytes(folder.filePath("backing"), size);
    // Declared after the folder, so the device is released before the folder and its backing file
    // are removed.
    const LoopDevice loop(folder.filePath("backing").toStdString());
    const std::wstring device = QString::fromStdString(loop.path().string()).toStdWString();

    DialogFixture fixture;
    QVERIFY(fixture.ShowActive());
    // Runs both commands for one label and returns the newest proposal. back() is needed because
    // FileRequests grows with each call.
    const auto proposedFor = [&](const std::wstring& label) {
      fixture.ChosenDisk = ui::DiskChoice{device, label};
      fixture.Choose(CommandId::SourceDisk);
      fixture.Choose(CommandId::SaveImage);
      return fixture.FileRequests.back().InitialName;
    };
    // The size is that of the device in bytes: 3 * 1024 * 1024 gives "Generic SSD-3145728".
    QCOMPARE(proposedFor(L"Generic SSD"), QStringLiteral("Generic SSD-%1").arg(size));
    // A description with a path in it gives one file name, not folders.
    QCOMPARE(proposedFor(L"Loop device (/srv/images/card.img)"),
             QStringLiteral("Loop device (_srv_images_card.img)-%1").arg(size));
    // The explicit length of 5 keeps the NUL and the c after it, which a plain literal would cut
    // off. Slash and NUL each become an underscore, so the label turns into a_b_c.
    QCOMPARE(proposedFor(std::wstring(L"a/b\0c", 5)), QStringLiteral("a_b_c-%1").arg(size));

    // Leaving the box unchanged keeps the description; another text of the same disk has none.
    fixture.Controls().SourceBox->setFocus();
    QTest::keyClick(fixture.Controls().SourceBox, Qt::Key_Tab);
    fixture.Choose(CommandId::SaveImage);
    QCOMPARE(fixture.FileRequests.back().InitialName, QStringLiteral("a_b_c-%1").arg(size));
    // /dev/./ followed by the same name reaches the same device through different text. The size
    // is still found, but the label is dropped, so the proposal is just "-3145728".
    fixture.TypeAndLeave(fixture.Controls().SourceBox,
                         QStringLiteral("/dev/./") + QString::fromStdString(loop.path().filename().string()));
    fixture.Choose(CommandId::SaveImage);
    QCOMPARE(fixture.FileRequests.back().InitialName, QStringLiteral("-%1").arg(size));
#endif
  }
};

}  // namespace velbrook::test

using velbrook::test::SelectionTest;
// A Q_OBJECT class defined in a .cpp file needs its moc output included after the full definition,
// which is why the include comes last.
VELBROOK_UI_TEST(SelectionTest);
#include "selection_test.moc"
