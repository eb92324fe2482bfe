// The window run by a user without root, on a machine that runs the system's disk service:
// disks open through it once polkit allows the user, and a user it does not allow gets the
// error box with the service's reason. The window itself runs as that user (a second run of
// this program, through setpriv), while this side starts the services and makes the disks.
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "dialog_fixture.h"
#include "test_registry.h"

#ifdef VELBROOK_UI_TESTS_LOOP_DEVICES
#include <unistd.h>

#include "support/desktop_services.h"
#include "support/file_helpers.h"
#include "support/loop_device.h"
#include "support/machine_support.h"
#include "support/temp_dir.h"
#endif

namespace velbrook::test {

// What the run as the user is given, through its environment.
constexpr const char* JobSourceVariable = "VELBROOK_TEST_WINDOW_SOURCE";
constexpr const char* JobTargetVariable = "VELBROOK_TEST_WINDOW_TARGET";
// "Done", or the first line the error box must start with.
constexpr const char* JobOutcomeVariable = "VELBROOK_TEST_WINDOW_OUTCOME";

// The side that runs as the user: one job through the window, from the command line's paths
// to its last box. Skips when not started by ServiceWindowTest.
class WindowJobAsUser : public QObject {
  Q_OBJECT

 private slots:
  void runTheJob() {
    if (qEnvironmentVariableIsEmpty(JobOutcomeVariable)) QSKIP("run by ServiceWindowTest only");
    const QString outcome = qEnvironmentVariable(JobOutcomeVariable);
    DialogFixture fixture({.Arguments = {L"velbrook", qEnvironmentVariable(JobSourceVariable).toStdWString(),
                                         qEnvironmentVariable(JobTargetVariable).toStdWString()}});
    QVERIFY(fixture.ShowActive());
    QTest::mouseClick(fixture.Controls().StartButton, Qt::LeftButton);
    QVERIFY(WaitForJobEnd(fixture.Dialog(), 60000));
    QTRY_VERIFY(!fixture.Boxes.empty());
    const ui::MessageBoxRequest& last = fixture.Boxes.back();
    if (outcome == QLatin1String("Done")) {
      QCOMPARE(fixture.BoxCaptions(), std::vector<QString>{"Done"});
      return;
    }
    QCOMPARE(fixture.BoxCaptions(), std::vector<QString>{"Error"});
    // The first line as always, then the service's words: polkit did not authorise the user.
    QVERIFY2(last.Text.startsWith(outcome + "\n"), qPrintable(last.Text));
    QVERIFY2(last.Text.contains("authorized"), qPrintable(last.Text));
  }
};

class ServiceWindowTest : public QObject {
  Q_OBJECT

#ifdef VELBROOK_UI_TESTS_LOOP_DEVICES
  static constexpr std::size_t MiB = 1048576;
  static constexpr unsigned Nobody = 65534;  // allowed by the test's polkit rule
  static constexpr unsigned Daemon = 1;      // an ordinary user the rule leaves out

  // Runs one job in the window as `user`; the empty text when it went as `outcome` says,
  // else what that run printed.
  static QString RunWindowAs(unsigned user, const std::filesystem::path& folder, const std::string& source,
                             const std::string& target, const QString& outcome) {
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(JobSourceVariable, QString::fromStdString(source));
    environment.insert(JobTargetVariable, QString::fromStdString(target));
    environment.insert(JobOutcomeVariable, outcome);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("TMPDIR", QString::fromStdString(folder.string()));
    run.setProcessEnvironment(environment);
    run.setWorkingDirectory(QString::fromStdString(folder.string()));
    run.setProcessChannelMode(QProcess::MergedChannels);
    const QString id = QString::number(user);
    run.start("/usr/bin/setpriv", {"--reuid=" + id, "--regid=" + id, "--clear-groups",
                                   QCoreApplication::applicationFilePath(), "WindowJobAsUser"});
    if (!run.waitForFinished(120000)) {
      run.kill();
      run.waitForFinished();
      return "the window did not end: " + QString::fromLocal8Bit(run.readAll());
    }
    const QString printed = QString::fromLocal8Bit(run.readAll());
    // A run that skipped would end well too.
    if (run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0 &&
        printed.contains("PASS   : velbrook::test::WindowJobAsUser::runTheJob()")) {
      return {};
    }
    return printed;
  }

  // Starts the services and lets nobody open devices; false (the test skipped) where they
  // cannot run.
  bool Prepare(std::optional<DesktopServices>& services, TempDir& folder) {
    if (const std::string why = missingLoopDeviceSupport(); !why.empty()) {
      QTest::qSkip(why.c_str(), __FILE__, __LINE__);
      return false;
    }
    if (!std::filesystem::exists("/usr/bin/setpriv")) {
      QTest::qSkip("setpriv is not installed", __FILE__, __LINE__);
      return false;
    }
    services.emplace();
    if (!services->missing().empty()) {
      QTest::qSkip(services->missing().c_str(), __FILE__, __LINE__);
      return false;
    }
    services->allowOpeningDevices("nobody");
    // Both users reach the folder and the images in it.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
    return true;
  }
#endif

 private slots:
  void anAllowedUserSavesADiskAndWritesAnImageOntoOne() {
#ifndef VELBROOK_UI_TESTS_LOOP_DEVICES
    QSKIP("the test support library with loop devices is not part of this build");
#else
    TempDir folder;
    std::optional<DesktopServices> services;
    if (!Prepare(services, folder)) return;
    Bytes content = patternBytes(51, 6 * MiB);
    std::fill(content.begin(), content.begin() + 512, std::uint8_t{0});
    writeFile(folder / "disk.img", content);
    writeFile(folder / "blank.img", Bytes(6 * MiB, 0));
    LoopDevice source(folder / "disk.img"), target(folder / "blank.img");
    services->settleDevices();

    const std::string saved = (folder / "saved.dsk").string();
    QString failure = RunWindowAs(Nobody, folder.path(), source.path().string(), saved, "Done");
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY(readFile(saved) == content);

    std::filesystem::permissions(saved, std::filesystem::perms::all);
    failure = RunWindowAs(Nobody, folder.path(), saved, target.path().string(), "Done");
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    target.detach();
    QVERIFY(readFile(folder / "blank.img") == content);
#endif
  }

  void aUserPolkitDoesNotAllowGetsTheServicesReason() {
#ifndef VELBROOK_UI_TESTS_LOOP_DEVICES
    QSKIP("the test support library with loop devices is not part of this build");
#else
    TempDir folder;
    std::optional<DesktopServices> services;
    if (!Prepare(services, folder)) return;
    const Bytes content = patternBytes(52, 4 * MiB);
    writeFile(folder / "guarded.img", content);
    writeFile(folder / "source.dsk", Bytes(4 * MiB, 0));
    std::filesystem::permissions(folder / "source.dsk", std::filesystem::perms::all);
    LoopDevice guarded(folder / "guarded.img");
    services->settleDevices();

    const std::string disk = guarded.path().string();
    const std::string out = (folder / "out.dsk").string();
    QString failure = RunWindowAs(Daemon, folder.path(), disk, out, "Could not open source drive");
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    failure = RunWindowAs(Daemon, folder.path(), (folder / "source.dsk").string(), disk, "Could not open target drive");
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY(!std::filesystem::exists(out));
    guarded.detach();
    QVERIFY(readFile(folder / "guarded.img") == content);
#endif
  }
};

VELBROOK_UI_TEST(WindowJobAsUser);
VELBROOK_UI_TEST(ServiceWindowTest);

}  // namespace velbrook::test

#include "disk_service_window_test.moc"
