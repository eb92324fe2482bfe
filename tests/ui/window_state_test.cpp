// What the window enables, greys and marks, from the paths and the three settings; and what
// the Compression commands and typed targets do to the target text.
#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "command_ids.h"
#include "dialog_fixture.h"
#include "test_registry.h"

namespace velbrook::test {
namespace CommandId = ui::CommandId;

// A target argument that is not given at all, as opposed to an empty one.
const QString NoTarget = QStringLiteral("<none>");

// Each test builds a dialog from command line paths and stored settings, at most types a path or
// chooses one command, then compares controls, menu marks and the job request. No test here
// presses Start.
class WindowStateTest : public QObject {
  Q_OBJECT

 private slots:
  // The arguments here are the paths alone. They are appended to what FixtureOptions already
  // holds, whereas tests that pass a whole list begin it with the program name.
  void startNeedsBothPaths_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("startEnabled");
    QTest::newRow("no paths") << QStringList{} << false;
    QTest::newRow("source only") << QStringList{"/tmp/a.dsk"} << false;
    // The empty first argument keeps the source's place, so the second one is still taken as the
    // target.
    QTest::newRow("target only") << QStringList{"", "/tmp/b.dsk"} << false;
    QTest::newRow("both") << QStringList{"/tmp/a.dsk", "/tmp/b.dsk"} << true;
    QTest::newRow("any text will do until Start checks it") << QStringList{"x", "y"} << true;
  }
  void startNeedsBothPaths() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, startEnabled);
    FixtureOptions options;
    for (const QString& argument : arguments) options.Arguments.push_back(argument.toStdWString());
    DialogFixture fixture(options);
    QCOMPARE(fixture.Controls().StartButton->isEnabled(), startEnabled);
    // Holds for every row, because Cancel stays off as long as no job runs, even when Start is
    // enabled.
    QVERIFY(!fixture.Controls().CancelButton->isEnabled());
  }

  // Start must stay off after the first path and come on after the second. The target is typed
  // without an extension, which is enough to enable it.
  void typingThePathsEnablesStart() {
    DialogFixture fixture;
    QVERIFY(fixture.ShowActive());
    fixture.TypeAndLeave(fixture.Controls().SourceBox, "/tmp/a.dsk");
    QVERIFY(!fixture.Controls().StartButton->isEnabled());
    fixture.TypeAndLeave(fixture.Controls().TargetBox, "/tmp/b");
    QVERIFY(fixture.Controls().StartButton->isEnabled());
  }

  // "stored" holds the raw numbers, "typeItem" and "levelItem" the menu commands that must be
  // marked. The types used are 1 for Bzip2, 2 for Zlib, 4 for Zstd and 5 for Xz; other numbers
  // here fall back to Gzip.
  void settingsReadAtStart_data() {
    QTest::addColumn<StoredValues>("stored");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("typeItem");
    QTest::addColumn<int>("levelItem");
    // With nothing stored, compression is off and the marks stand on Gzip and level 1.
    QTest::newRow("first run") << StoredValues{} << false << CommandId::Gzip << CommandId::Level1;
    // Each value is judged on its own: type 7 becomes Gzip and level 0 becomes level 1, while 5 as
    // the on/off value still means on.
    QTest::newRow("out of range") << StoredValues{{"CompressionType", 7}, {"CompressionLevel", 0}, {"CompressImage", 5}}
                                  << true << CommandId::Gzip << CommandId::Level1;
    // Ten is the first number past the highest level, 9. It falls back to level 1 and is not cut
    // down to 9.
    QTest::newRow("level 10") << StoredValues{{"CompressionLevel", 10}} << false << CommandId::Gzip << CommandId::Level1;
    // A negative on/off value also counts as on, since it is not zero.
    QTest::newRow("negative") << StoredValues{{"CompressionType", -1}, {"CompressionLevel", -3}, {"CompressImage", -1}}
                              << true << CommandId::Gzip << CommandId::Level1;
    QTest::newRow("in range") << StoredValues{{"CompressionType", 2}, {"CompressionLevel", 9}, {"CompressImage", 1}}
                              << true << CommandId::Zlib << (CommandId::Level9);
    // Level commands are numbered from LevelBase, so stored level 6 must mark LevelBase + 6. The
    // marks are set even while compression is off.
    QTest::newRow("bzip2 off") << StoredValues{{"CompressionType", 1}, {"CompressionLevel", 6}, {"CompressImage", 0}}
                               << false << CommandId::Bzip2 << (CommandId::LevelBase + 6);
    QTest::newRow("zstd") << StoredValues{{"CompressionType", 4}, {"CompressionLevel", 3}, {"CompressImage", 1}}
                          << true << CommandId::Zstd << (CommandId::LevelBase + 3);
    QTest::newRow("xz off") << StoredValues{{"CompressionType", 5}} << false << CommandId::Xz << CommandId::Level1;
    // Three lies between valid types yet names none of them, so a check of the lowest and highest
    // number alone would not be enough.
    QTest::newRow("type 3") << StoredValues{{"CompressionType", 3}} << false << CommandId::Gzip << CommandId::Level1;
  }
  void settingsReadAtStart() {
    QFETCH(StoredValues, stored);
    QFETCH(bool, enabled);
    QFETCH(int, typeItem);
    QFETCH(int, levelItem);
    DialogFixture fixture({.Stored = stored});
    const CompressionMarks marks = ReadCompressionMarks(fixture.Dialog());
    QCOMPARE(marks.Enabled, enabled);
    QCOMPARE(marks.CheckedType, typeItem);
    QCOMPARE(marks.CheckedLevel, levelItem);
    // The fixture gets no target here, and a missing target must not grey the menu.
    QVERIFY(marks.NoneGreyed);
  }

  // Greying depends on whether the target text names a disk. The paths need not exist on the
  // machine that runs the test.
  void diskTargetGreysTheCompressionMenu_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("greyed");
    QTest::newRow("physical drive") << R"(\\.\PhysicalDrive2)" << true;
    QTest::newRow("physical drive, any case") << R"(\\.\physicaldrive12)" << true;
    QTest::newRow("device node") << "/dev/sdb" << true;
    // This node lies two folders below /dev, so depth alone does not tell a device from a file.
    QTest::newRow("device by id") << "/dev/disk/by-id/usb-Stick_1234" << true;
    QTest::newRow("image file") << "/tmp/out/disk.dsk.bz2" << false;
    // An ordinary file can also lie under /dev, so the prefix alone must not make the target a
    // disk.
    QTest::newRow("image deep under /dev") << "/dev/shm/x/disk.dsk" << false;
  }
  void diskTargetGreysTheCompressionMenu() {
    QFETCH(QString, target);
    QFETCH(bool, greyed);
    // Stored settings that an image target would not keep: the marks must still show them.
    DialogFixture fixture({.Arguments = {L"velbrook", L"/tmp/a.dsk", target.toStdWString()},
                           .Stored = {{"CompressImage", 1}, {"CompressionType", 1}, {"CompressionLevel", 4}}});
    const CompressionMarks marks = ReadCompressionMarks(fixture.Dialog());
    // Both flags are compared because a partly greyed menu would be neither all grey nor free of
    // grey, and one check alone could miss it.
    QCOMPARE(marks.AllGreyed, greyed);
    QCOMPARE(marks.NoneGreyed, !greyed);
    QCOMPARE(marks.CheckedType, CommandId::Bzip2);
    QCOMPARE(marks.CheckedLevel, CommandId::LevelBase + 4);
    // A disk target greys the commands but does not switch the setting off.
    QCOMPARE(marks.Enabled, true);
    if (greyed) QCOMPARE(fixture.Controls().TargetBox->text(), target);  // a disk target keeps its text
  }

  // Each row starts from stored settings and a target, runs one command and lists the target text
  // and the marks that must follow.
  void compressionCommands_data() {
    QTest::addColumn<StoredValues>("stored");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("targetAfter");
    QTest::addColumn<bool>("enabledAfter");
    QTest::addColumn<int>("typeAfter");
    QTest::addColumn<int>("levelAfter");
    // None of these sets holds a level, so level 1 is expected in every row but the one that
    // chooses a level.
    const StoredValues onGzip{{"CompressImage", 1}, {"CompressionType", 0}};
    const StoredValues offGzip{{"CompressImage", 0}, {"CompressionType", 0}};
    const StoredValues offZlib{{"CompressImage", 0}, {"CompressionType", 2}};
    const StoredValues onXz{{"CompressImage", 1}, {"CompressionType", 5}};
    const StoredValues offZstd{{"CompressImage", 0}, {"CompressionType", 4}};
    // Only the compressor's extension is swapped: /tmp/x.dsk.gz loses .gz, keeps .dsk and gains
    // .bz2.
    QTest::newRow("compressor renames") << onGzip << "/tmp/x.dsk.gz" << CommandId::Bzip2 << "/tmp/x.dsk.bz2" << true
                                        << CommandId::Bzip2 << CommandId::Level1;
    QTest::newRow("level leaves the name") << onGzip << "/tmp/x.dsk.gz" << (CommandId::LevelBase + 7) << "/tmp/x.dsk.gz"
                                           << true << CommandId::Gzip << (CommandId::LevelBase + 7);
    // While compression is off the new compressor is only marked. The name gets no extension, and
    // choosing a compressor does not turn compression on.
    QTest::newRow("compressor while off") << offGzip << "/tmp/x.dsk" << CommandId::Zlib << "/tmp/x.dsk" << false
                                          << CommandId::Zlib << CommandId::Level1;
    // Turning compression on adds the extension of the marked compressor, here .zz for Zlib, and
    // not that of the default one.
    QTest::newRow("enable with zlib") << offZlib << "/tmp/x.dsk" << CommandId::CompressionEnabled << "/tmp/x.dsk.zz"
                                      << true << CommandId::Zlib << CommandId::Level1;
    // The same command works as a switch: compression was on, so it goes off and .gz is removed.
    QTest::newRow("disable") << onGzip << "/tmp/x.dsk.gz" << CommandId::CompressionEnabled << "/tmp/x.dsk" << false
                             << CommandId::Gzip << CommandId::Level1;
    // The setting still changes without a target, but the text must stay empty and not turn into a
    // bare extension.
    QTest::newRow("toggle with no target") << onGzip << NoTarget << CommandId::CompressionEnabled << "" << false
                                           << CommandId::Gzip << CommandId::Level1;
    QTest::newRow("compressor with no target") << onGzip << NoTarget << CommandId::Zlib << "" << true << CommandId::Zlib
                                               << CommandId::Level1;
    QTest::newRow("blank in the name") << onGzip << "/tmp/my disk.dsk.gz" << CommandId::Zlib << "/tmp/my disk.dsk.zz"
                                       << true << CommandId::Zlib << CommandId::Level1;
    QTest::newRow("zstd renames") << onGzip << "/tmp/x.dsk.gz" << CommandId::Zstd << "/tmp/x.dsk.zst" << true
                                  << CommandId::Zstd << CommandId::Level1;
    QTest::newRow("xz renames") << onGzip << "/tmp/x.dsk.gz" << CommandId::Xz << "/tmp/x.dsk.xz" << true
                                << CommandId::Xz << CommandId::Level1;
    // Starts from .xz, so the old extension has to be recognised for compressors other than Gzip
    // too.
    QTest::newRow("from xz to zlib") << onXz << "/tmp/x.dsk.xz" << CommandId::Zlib << "/tmp/x.dsk.zz" << true
                                     << CommandId::Zlib << CommandId::Level1;
    QTest::newRow("enable with zstd") << offZstd << "/tmp/x.dsk" << CommandId::CompressionEnabled << "/tmp/x.dsk.zst"
                                      << true << CommandId::Zstd << CommandId::Level1;
  }
  void compressionCommands() {
    QFETCH(StoredValues, stored);
    QFETCH(QString, target);
    QFETCH(int, command);
    QFETCH(QString, targetAfter);
    QFETCH(bool, enabledAfter);
    QFETCH(int, typeAfter);
    QFETCH(int, levelAfter);
    FixtureOptions options{.Arguments = {L"velbrook", L"/tmp/source.dsk"}, .Stored = stored};
    // For NoTarget no argument is added at all; an empty string would still be passed as a second
    // path.
    if (target != NoTarget) options.Arguments.push_back(target.toStdWString());
    DialogFixture fixture(options);
    // Read after the window is built, so the comparison at the end covers only what the command
    // itself does.
    const StoredValues storedBefore = ReadStoredSettings();

    fixture.Choose(command);

    QCOMPARE(fixture.Controls().TargetBox->text(), targetAfter);
    // The text box and the request are checked separately, as the box could show the new name
    // while the request still held the old one.
    QCOMPARE(QString::fromStdWString(fixture.Request().TargetPath), targetAfter);
    const CompressionMarks marks = ReadCompressionMarks(fixture.Dialog());
    QCOMPARE(marks.Enabled, enabledAfter);
    QCOMPARE(marks.CheckedType, typeAfter);
    QCOMPARE(marks.CheckedLevel, levelAfter);
    // Only a job start stores the settings.
    QCOMPARE(ReadStoredSettings(), storedBefore);
  }

  // The settings win over the typed name: the compressor extension is added, swapped or removed to
  // fit them when the field is left.
  void typedTargetFollowsTheSettings_data() {
    QTest::addColumn<StoredValues>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("taken");
    QTest::addColumn<bool>("enabledAfter");
    const StoredValues onBzip2{{"CompressImage", 1}, {"CompressionType", 1}};
    const StoredValues offGzip{{"CompressImage", 0}, {"CompressionType", 0}};
    QTest::newRow("other compressor typed") << onBzip2 << "/tmp/x.dsk.gz" << "/tmp/x.dsk.bz2" << true;
    // Extensions are recognised in any case and written back in lower case, so .DSK.XZ becomes
    // .dsk.zst.
    QTest::newRow("xz typed, zstd set") << StoredValues{{"CompressImage", 1}, {"CompressionType", 4}} << "/tmp/x.DSK.XZ"
                                        << "/tmp/x.dsk.zst" << true;
    QTest::newRow("compressed typed while off") << offGzip << "/tmp/x.dsk.zz" << "/tmp/x.dsk" << false;
    // Both parts are missing, so .dsk is added first and the compressor's extension behind it.
    QTest::newRow("no extension") << onBzip2 << "/tmp/x" << "/tmp/x.dsk.bz2" << true;
    // An extension that is not known here counts as part of the name, so .dsk goes behind .img and
    // does not replace it.
    QTest::newRow("other extension kept as stem") << offGzip << "/tmp/x.img" << "/tmp/x.img.dsk" << false;
    // Blanks at both ends are dropped, while the one inside the name stays.
    QTest::newRow("blanks around") << offGzip << "   /tmp/a b.dsk  " << "/tmp/a b.dsk" << false;
    // Nothing is left as a name once the extensions are taken off, so the target becomes empty and
    // compression goes off although it was stored as on.
    QTest::newRow("extension alone") << onBzip2 << ".dsk.gz" << "" << false;
    // Emptying the field turns compression off as well. A window that starts without a target
    // keeps the setting, as the row "compressor with no target" shows.
    QTest::newRow("emptied") << onBzip2 << "" << "" << false;
  }
  void typedTargetFollowsTheSettings() {
    QFETCH(StoredValues, stored);
    QFETCH(QString, typed);
    QFETCH(QString, taken);
    QFETCH(bool, enabledAfter);
    // The dialog starts with a target so that the typed text replaces something, which the
    // "emptied" row depends on.
    DialogFixture fixture({.Arguments = {L"velbrook", L"/tmp/source.dsk", L"/tmp/start.dsk.gz"}, .Stored = stored});
    QVERIFY(fixture.ShowActive());
    fixture.TypeAndLeave(fixture.Controls().TargetBox, typed);
    QCOMPARE(fixture.Controls().TargetBox->text(), taken);
    QCOMPARE(QString::fromStdWString(fixture.Request().TargetPath), taken);
    QCOMPARE(ReadCompressionMarks(fixture.Dialog()).Enabled, enabledAfter);
  }

  // Paths from the command line must reach the boxes unchanged. The third argument in "more than
  // two" is ignored.
  void commandLinePaths_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("sourceIsDisk");
    QTest::newRow("none") << QStringList{} << "" << "" << false;
    QTest::newRow("source only") << QStringList{"/tmp/a.dsk.gz"} << "/tmp/a.dsk.gz" << "" << false;
    QTest::newRow("both") << QStringList{"/tmp/a.dsk", "/tmp/b.dsk"} << "/tmp/a.dsk" << "/tmp/b.dsk" << false;
    QTest::newRow("more than two") << QStringList{"/tmp/a.dsk", "/tmp/b.dsk", "/tmp/c.dsk"} << "/tmp/a.dsk"
                                   << "/tmp/b.dsk" << false;
    // The blanks around the source stay, unlike those around a typed target, which are trimmed.
    QTest::newRow("untrimmed") << QStringList{" /tmp/a.dsk ", "/tmp/b.dsk"} << " /tmp/a.dsk " << "/tmp/b.dsk" << false;
    QTest::newRow("drive source") << QStringList{R"(\\.\PhysicalDrive1)", "/tmp/b.dsk"} << R"(\\.\PhysicalDrive1)"
                                  << "/tmp/b.dsk" << true;
    // The text goes from QString to a wide string and back, and characters outside ASCII must
    // survive both ways.
    QTest::newRow("non-ASCII") << QStringList{"/tmp/Bilder/Übung.dsk", "/tmp/磁盘.dsk"} << "/tmp/Bilder/Übung.dsk"
                               << "/tmp/磁盘.dsk" << false;
  }
  void commandLinePaths() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(bool, sourceIsDisk);
    FixtureOptions options;
    for (const QString& argument : arguments) options.Arguments.push_back(argument.toStdWString());
    DialogFixture fixture(options);
    QCOMPARE(fixture.Controls().SourceBox->text(), source);
    QCOMPARE(fixture.Controls().TargetBox->text(), target);
    QCOMPARE(QString::fromStdWString(fixture.Request().SourcePath), source);
    // Only the drive path may be seen as a disk; for every other row, including the one without a
    // source, the comparison must give false.
    QCOMPARE(fixture.Preview().SourceKind == EndpointKind::Disk, sourceIsDisk);
  }
};

}  // namespace velbrook::test

using velbrook::test::WindowStateTest;
// The macro builds a variable name and a text from its argument, so it needs the plain class name.
// The using line above makes that name visible outside the namespace.
VELBROOK_UI_TEST(WindowStateTest);
#include "window_state_test.moc"
