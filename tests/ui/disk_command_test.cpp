// "Source Disk" and "Target Disk" through the main window with the real "Select Disk" window:
// what a chosen row sets, and that a window that chose nothing changes nothing.
#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "command_ids.h"
#include "dialog_fixture.h"
#include "disk_dialog_driver.h"
#include "disk_list_view.h"
#include "disk_trees.h"
#include "file_dialogs.h"
#include "test_registry.h"

#ifdef VELBROOK_UI_TESTS_LOOP_DEVICES
#include "support/loop_device.h"
#include "support/machine_support.h"
#endif

namespace velbrook::test {
namespace CommandId = ui::CommandId;

namespace {

// Both start as plain file paths, so a test can tell the box a command changed from the one it
// must leave alone.
const QString StartSource = QStringLiteral("/tmp/s.dsk");
const QString StartTarget = QStringLiteral("/tmp/t.dsk.gz");

// Starts the window with both paths filled in and compression on. Setting DiskList makes the
// fixture open the real "Select Disk" window on these disks.
FixtureOptions WindowWithPathsOn(const DiskUseSources& disks) {
  return {.Arguments = {L"velbrook", StartSource.toStdWString(), StartTarget.toStdWString()},
          .Stored = {{"CompressImage", 1}},
          .DiskList = disks};
}

}  // namespace

enum class NoChoice { CancelledAfterSelecting, OkOnEmptyList, OkAfterListingFailed };

}  // namespace velbrook::test

// The macro specialises a Qt template and has to stand at global scope, so the namespace is closed
// before it and opened again after. It lets NoChoice be a test data column.
Q_DECLARE_METATYPE(velbrook::test::NoChoice)

namespace velbrook::test {

// Each test that opens the disk window prepares its visit before Choose, because Choose does not
// return until the modal window has ended. A failed check inside the visit leaves only the lambda,
// so the test then looks at Opened and LeftOpen itself.
class DiskCommandTest : public QObject {
  Q_OBJECT

 private slots:
  void theProgramOffersTheDiskCommands() {
    // This window is built without the fixture, which would otherwise clear the settings an
    // earlier test stored.
    ClearStoredSettings();
    CVelbrookDialog window({L"velbrook"});  // the program's own seams
    for (QMenu* menu : {window.SourceMenu(), window.TargetMenu()}) {
      for (QAction* item : menu->actions()) {
        const int id = item->data().toInt();
        if (id == CommandId::SourceDisk || id == CommandId::TargetDisk) QVERIFY(item->isEnabled());
      }
    }
  }

  void theChosenRowBecomesTheEndpoint_data() {
    QTest::addColumn<int>("command");
    QTest::newRow("Source Disk") << CommandId::SourceDisk;
    QTest::newRow("Target Disk") << CommandId::TargetDisk;
  }
  void theChosenRowBecomesTheEndpoint() {
    QFETCH(int, command);
    // The recorded tree holds two disks. With nothing mounted neither is in use, so the second row
    // can be chosen for the target too.
    DialogFixture fixture(WindowWithPathsOn(NothingMounted(RecordedDiskTree("kernel_without_diskseq"))));
    QVERIFY(fixture.ShowActive());
    // The visit must be kept in a variable: the waiting timer holds only a weak reference and
    // gives up once the last owner is gone.
    const auto visit = WhenDiskDialogOpens([](CDiskDialog& dialog) {
      QCOMPARE(dialog.List()->topLevelItemCount(), 2);
      QTest::mouseClick(dialog.List()->viewport(), Qt::LeftButton, {}, RowCentre(dialog, 1));
      QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    });
    fixture.Choose(command);
    QVERIFY(visit->Opened);
    QVERIFY(!visit->LeftOpen);

    // The second row of this tree is disk 1, so the box must show the path with that number, not
    // the row's text.
    const QString disk = QStringLiteral(R"(\\.\PhysicalDrive1)");
    if (command == CommandId::SourceDisk) {
      QCOMPARE(fixture.Controls().SourceBox->text(), disk);
      QCOMPARE(fixture.Preview().SourceKind, EndpointKind::Disk);
      QCOMPARE(fixture.Request().SourceLabel, std::wstring(L"Kingston DataTraveler 2.0"));
      // The other endpoint must keep the path it started with.
      QCOMPARE(fixture.Controls().TargetBox->text(), StartTarget);
    } else {
      QCOMPARE(fixture.Controls().TargetBox->text(), disk);
      QCOMPARE(fixture.Preview().TargetKind, EndpointKind::Disk);
      QCOMPARE(fixture.Controls().SourceBox->text(), StartSource);
      // A disk target keeps the compression settings, and greys them.
      QVERIFY(fixture.Request().CompressImage);
      QVERIFY(ReadCompressionMarks(fixture.Dialog()).AllGreyed);
    }
    QVERIFY(fixture.Controls().StartButton->isEnabled());
    QVERIFY(fixture.Boxes.empty());
  }

  void onlyTargetDiskGreysADiskInUse_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("choosable");
    QTest::newRow("Source Disk") << CommandId::SourceDisk << true;
    QTest::newRow("Target Disk") << CommandId::TargetDisk << false;
  }
  // Checks the same mounted disk under both commands. Its row can be chosen as a source, which is
  // only read, but is disabled as a target.
  void onlyTargetDiskGreysADiskInUse() {
    QFETCH(int, command);
    QFETCH(bool, choosable);
    ScratchDiskTree mounts;
    QVERIFY(mounts.Mount("/dev/sdb", "/media/stick"));
    // The scratch tree lends only its mount of /dev/sdb; the disks themselves come from the
    // recorded tree, where /dev/sdb is the second row.
    DialogFixture fixture(WindowWithPathsOn(mounts.Sources(RecordedDiskTree("kernel_without_diskseq"))));
    QVERIFY(fixture.ShowActive());
    const auto visit = WhenDiskDialogOpens([choosable](CDiskDialog& dialog) {
      QCOMPARE(dialog.List()->topLevelItemCount(), 2);
      QVERIFY(dialog.List()->topLevelItem(0)->flags().testFlag(Qt::ItemIsEnabled));
      QCOMPARE(dialog.List()->topLevelItem(1)->flags().testFlag(Qt::ItemIsEnabled), choosable);
      // Ends the modal window, so that Choose returns.
      QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    });
    fixture.Choose(command);
    QVERIFY(visit->Opened);
    QVERIFY(!visit->LeftOpen);
  }

  void aWindowThatChoseNothingChangesNothing_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<NoChoice>("how");
    QTest::addColumn<QStringList>("boxes");
    // Two commands times three ways to choose nothing make six rows. Only the failed listing is
    // expected to show a box.
    for (const auto& [name, command] : {std::pair{"Source Disk", CommandId::SourceDisk}, std::pair{"Target Disk", CommandId::TargetDisk}}) {
      QTest::addRow("%s: cancelled after selecting a row", name) << command << NoChoice::CancelledAfterSelecting << QStringList{};
      QTest::addRow("%s: OK on an empty list", name) << command << NoChoice::OkOnEmptyList << QStringList{};
      QTest::addRow("%s: OK after the disks could not be listed", name)
          << command << NoChoice::OkAfterListingFailed << QStringList{"Error"};
    }
  }
  void aWindowThatChoseNothingChangesNothing() {
    QFETCH(int, command);
    QFETCH(NoChoice, how);
    QFETCH(QStringList, boxes);
    ScratchDiskTree emptyTree;
    // One root for each way: a recorded tree with a disk to select, a tree that exists but holds
    // no disks, and a folder that does not exist.
    const std::string root = how == NoChoice::CancelledAfterSelecting ? RecordedDiskTree("usb_stick")
                             : how == NoChoice::OkOnEmptyList         ? emptyTree.Root()
                                                                      : emptyTree.Root() + "/nowhere";
    DialogFixture fixture(WindowWithPathsOn(NothingMounted(root)));
    QVERIFY(fixture.ShowActive());
    const auto visit = WhenDiskDialogOpens([&](CDiskDialog& dialog) {
      // The error box comes only after the window is on screen, so the test handles events until
      // it has been recorded; clicking OK earlier could end the window before it.
      if (how == NoChoice::OkAfterListingFailed) QTRY_COMPARE(fixture.Boxes.size(), size_t(1));
      if (how == NoChoice::CancelledAfterSelecting) {
        // A row is selected first to show that Cancel discards a selection as well.
        QTest::mouseClick(dialog.List()->viewport(), Qt::LeftButton, {}, RowCentre(dialog, 0));
        QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
      } else {
        QCOMPARE(dialog.List()->topLevelItemCount(), 0);
        // OK is accepted even without a row and hands back an empty path, which the command must
        // treat as no choice.
        QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
      }
    });
    fixture.Choose(command);
    QVERIFY(visit->Opened);
    QVERIFY(!visit->LeftOpen);

    QStringList captions;
    for (const QString& caption : fixture.BoxCaptions()) captions << caption;
    QCOMPARE(captions, boxes);
    // Both paths, both endpoint kinds and the compression setting must be as WindowWithPathsOn set
    // them.
    QCOMPARE(fixture.Controls().SourceBox->text(), StartSource);
    QCOMPARE(fixture.Controls().TargetBox->text(), StartTarget);
    QCOMPARE(fixture.Preview().SourceKind, EndpointKind::Stream);
    QCOMPARE(fixture.Preview().TargetKind, EndpointKind::Stream);
    QVERIFY(fixture.Request().CompressImage);
    QVERIFY(fixture.Controls().StartButton->isEnabled());
  }

  void saveImageProposesTheChosenDiskLabelAndSize() {
#ifndef VELBROOK_UI_TESTS_LOOP_DEVICES
    QSKIP("the test support library with loop devices is not part of this build");
#else
    // An empty text means that loop devices can be used; otherwise it gives the reason for the
    // skip.
    if (const std::string why = missingLoopDeviceSupport(); !why.empty()) QSKIP(why.c_str());
    // A real disk behind the listed number, so that its size can be read: the tree lists a
    // disk under the loop device's own disk number.
    QTemporaryDir folder;
    // 3 MiB is 3145728 bytes, which the tree below lists as 6144 sectors of 512 bytes.
    const qint64 size = 3 * 1024 * 1024;
    QFile backing(folder.filePath("backing"));
    QVERIFY(backing.open(QIODevice::WriteOnly) && backing.write(QByteArray(size, 'v')) == size);
    // Closing writes out what QFile still buffers, so the loop device finds the file at its full
    // size.
    backing.close();
    // Declared after folder, so it is destroyed before the folder with its backing file is
    // removed.
    const LoopDevice loop(backing.fileName().toStdString());
    const int number = static_cast<int>(loop.diskSequence());
    ScratchDiskTree tree;
    // The blanks around the model are there on purpose: they must be gone from the proposed file
    // name.
    QVERIFY(tree.Add(ScratchDisk{"sdq", number, quint64(size / 512), "  Generic SSD "}));

    DialogFixture fixture({.DiskList = tree.Sources()});
    QVERIFY(fixture.ShowActive());
    const auto visit = WhenDiskDialogOpens([](CDiskDialog& dialog) {
      // The double click selects the row and accepts the window in one go.
      DoubleClickList(dialog, RowCentre(dialog, 0));
    });
    fixture.Choose(CommandId::SourceDisk);
    QVERIFY(visit->Opened);
    QVERIFY(!visit->LeftOpen);
    QCOMPARE(fixture.Controls().SourceBox->text(), QStringLiteral(R"(\\.\PhysicalDrive%1)").arg(number));

    fixture.Choose(CommandId::SaveImage);
    // ChosenFile is unset, so the file dialog counts as cancelled; only the request it received
    // matters here.
    QCOMPARE(fixture.FileRequests.size(), size_t(1));
    // With the size above the expected name is "Generic SSD-3145728".
    QCOMPARE(fixture.FileRequests[0].InitialName, QStringLiteral("Generic SSD-%1").arg(size));
#endif
  }
};

}  // namespace velbrook::test

using velbrook::test::DiskCommandTest;
VELBROOK_UI_TEST(DiskCommandTest);
#include "disk_command_test.moc"
