// Reading the target back from the window: the "Verify" and "SHA-256 Checksum" checks, the
// status while it reads, the error box of a disk that does not hold what was written, and
// Cancel during verification.
#include <QAction>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <optional>

#include "command_ids.h"
#include "dialog_fixture.h"
#include "log_pane.h"
#include "test_registry.h"
#ifdef VELBROOK_UI_TESTS_LOOP_DEVICES
#include "support/faulty_disk.h"
#include "support/machine_support.h"
#endif

namespace velbrook::test {
namespace {

constexpr qint64 MiB = 1024 * 1024;

QAction* MenuItem(CVelbrookDialog& dialog, int commandId) {
  for (QAction* item : dialog.TargetMenu()->actions()) {
    if (item->data().toInt() == commandId) return item;
  }
  return nullptr;
}

QString WriteBytes(const QString& path, qint64 size, char seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (qint64 i = 0; i < size; ++i) bytes[i] = char(seed + i * 7 + i / 4093);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != size) return {};
  return path;
}

// Waits without handling events (the finish message stays queued) until the worker reads the
// target back; false when it does not within ten seconds.
bool WaitUntilVerifying(const CloneJob& job) {
  for (int i = 0; i < 100000 && !job.Run.Verifying.Running; ++i) QThread::usleep(100);
  return job.Run.Verifying.Running;
}

}  // namespace

class VerifyTest : public QObject {
  Q_OBJECT

 private slots:
  void theChecksFollowTheTargetKindAndAreStored() {
    DialogFixture fixture({.Arguments = {L"velbrook", L"source.dsk", L"copy.dsk"}});
    CVelbrookDialog& dialog = fixture.Dialog();
    QAction* verify = MenuItem(dialog, ui::CommandId::Verify);
    QAction* sha256 = MenuItem(dialog, ui::CommandId::Sha256);
    QVERIFY(verify && verify->isCheckable());
    QVERIFY(sha256 && sha256->isCheckable());
    // An image target: off unless turned on; a disk target: on unless turned off.
    QVERIFY(!verify->isChecked());
    QVERIFY(!sha256->isChecked());
    fixture.Choose(ui::CommandId::Verify);
    fixture.Choose(ui::CommandId::Sha256);
    QVERIFY(verify->isChecked());
    QVERIFY(sha256->isChecked());
    dialog.TakeTargetPath(L"\\\\.\\PhysicalDrive7");
    QVERIFY(verify->isChecked());
    fixture.Choose(ui::CommandId::Verify);
    QVERIFY(!verify->isChecked());
    dialog.TakeTargetPath(L"copy.dsk");
    QVERIFY(verify->isChecked());
    const StoredValues stored = ReadStoredSettings();
    QCOMPARE(stored.at("VerifyDiskTargets"), 0);
    QCOMPARE(stored.at("VerifyImageTargets"), 1);
    QCOMPARE(stored.at("Sha256Checksum"), 1);
  }

  void aDiskThatDoesNotHoldTheDataEndsWithAnErrorBox() {
#ifndef VELBROOK_UI_TESTS_LOOP_DEVICES
    QSKIP("the test support library with failing disks is not part of this build");
#else
    if (const std::string why = missingFaultyDiskSupport(); !why.empty()) QSKIP(why.c_str());
    QTemporaryDir folder;
    const QString source = WriteBytes(folder.filePath("image.dsk"), 6 * MiB, 3);
    QFile backing(folder.filePath("backing.img"));
    QVERIFY(backing.open(QIODevice::WriteOnly) && backing.resize(8 * MiB));
    backing.close();
    // A card that claims 8 MiB and stores 2: every later MiB lands on the first two.
    FaultyDiskOptions options;
    options.storedSize = 2 * MiB;
    FaultyDisk disk(folder.filePath("backing.img").toStdString(), options);
    DialogFixture fixture({.Arguments = {L"velbrook", source.toStdWString(), disk.devicePath().wstring()}});
    QVERIFY(fixture.ShowActive());
    fixture.Controls().StartButton->click();
    QVERIFY(WaitUntilVerifying(fixture.Job()));
    fixture.Dialog().OnTimer();
    QVERIFY(QRegularExpression(QStringLiteral(R"(^Verifying: \d+%$)")).match(fixture.Dialog().StatusBar()->currentMessage()).hasMatch());
    QVERIFY(WaitForJobEnd(fixture.Dialog()));

    QCOMPARE(fixture.BoxCaptions(), std::vector<QString>{"Error"});
    const QString text = fixture.Boxes[0].Text;
    QVERIFY2(text.startsWith("Verify failed: 4 blocks differ, the first at offset 1048576\n"), qPrintable(text));
    QVERIFY(fixture.Controls().Log->Text().contains("Verify failed: 4 blocks differ, the first at offset 1048576\r\n"));
#endif
  }

  void cancelDuringVerificationLeavesTheDiskUnverified() {
#ifndef VELBROOK_UI_TESTS_LOOP_DEVICES
    QSKIP("the test support library with failing disks is not part of this build");
#else
    if (const std::string why = missingFaultyDiskSupport(); !why.empty()) QSKIP(why.c_str());
    QTemporaryDir folder;
    const QString source = WriteBytes(folder.filePath("image.dsk"), 32 * MiB, 5);
    QFile backing(folder.filePath("backing.img"));
    QVERIFY(backing.open(QIODevice::WriteOnly) && backing.resize(32 * MiB));
    backing.close();
    // Read back through a file system in user space, it takes long enough to be cancelled.
    FaultyDisk disk(folder.filePath("backing.img").toStdString(), FaultyDiskOptions{});
    DialogFixture fixture({.Arguments = {L"velbrook", source.toStdWString(), disk.devicePath().wstring()}});
    QVERIFY(fixture.ShowActive());
    fixture.Controls().StartButton->click();
    QVERIFY(WaitUntilVerifying(fixture.Job()));
    fixture.Controls().CancelButton->click();
    QVERIFY(WaitForJobEnd(fixture.Dialog()));

    QCOMPARE(fixture.BoxCaptions().front(), QString("Cancel"));
    QVERIFY2(fixture.Controls().Log->Text().contains("Not verified: the verification was stopped by the user\r\n"),
             qPrintable(fixture.Controls().Log->Text()));
    QCOMPARE(fixture.Job().Result.End.Reason, JobEndReason::Completed);
#endif
  }
};

}  // namespace velbrook::test

using velbrook::test::VerifyTest;
VELBROOK_UI_TEST(VerifyTest);
#include "verify_test.moc"
