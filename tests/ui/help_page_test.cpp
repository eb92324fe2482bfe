// Where "More Info" finds the user guide.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "help_page.h"
#include "resources_init.h"
#include "test_registry.h"

namespace velbrook::test {
namespace {

// Creates the missing folders first, because QFile makes a file but not the folder it is in. The
// file is closed when it goes out of scope, so the text is on disk before the caller looks for it.
bool WriteText(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// A file that cannot be opened reads as an empty array. The path may also name a Qt resource, as
// ":/help/index.html" does.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class HelpPageTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs this once before the other slots, so the resources are loaded before a test reads
  // ":/help/index.html" as the expected text.
  void initTestCase() { ui::LoadResources(); }

  void guideLookup_data() {
    QTest::addColumn<QString>("installed");  // relative to a temporary prefix; empty: none
    QTest::addColumn<QString>("programFolder");
    QTest::addColumn<bool>("withSpareFolder");
    QTest::addColumn<QString>("opened");  // relative to the prefix; "spare": the written copy; empty: nothing
    QTest::newRow("installed beside bin") << "share/velbrook/help/index.html" << "bin" << true
                                          << "share/velbrook/help/index.html";
    // The same step as in the row above: from build/ui, as from bin, the guide is at
    // ../share/velbrook/help/index.html. From elsewhere/bin that path leads to nothing, which
    // leaves only the spare folder.
    QTest::newRow("build tree layout") << "build/share/velbrook/help/index.html" << "build/ui" << true
                                       << "build/share/velbrook/help/index.html";
    QTest::newRow("moved program uses its own copy") << "share/velbrook/help/index.html" << "elsewhere/bin" << true
                                                     << "spare";
    QTest::newRow("nowhere to write the copy") << "" << "bin" << false << "";
  }
  void guideLookup() {
    QFETCH(QString, installed);
    QFETCH(QString, programFolder);
    QFETCH(bool, withSpareFolder);
    QFETCH(QString, opened);
    QTemporaryDir prefix;
    QDir(prefix.path()).mkpath(programFolder);
    if (!installed.isEmpty()) QVERIFY(WriteText(prefix.filePath(installed), "<html>installed guide</html>"));
    // Only the name is made here, not the folder: the lookup has to create cache/help itself. A
    // null string stands for having no spare folder.
    const QString spare = withSpareFolder ? prefix.filePath("cache/help") : QString();

    const QUrl url = ui::HelpPageUrl(prefix.filePath(programFolder), spare);

    if (opened.isEmpty()) {
      QVERIFY(url.isEmpty());
    } else if (opened == "spare") {
      QCOMPARE(url, QUrl::fromLocalFile(QDir(spare).filePath("index.html")));
      QCOMPARE(ReadAll(url.toLocalFile()), ReadAll(":/help/index.html"));
    } else {
      // The URLs are compared as text, so the lookup must return a path with no ".." left in it.
      QCOMPARE(url, QUrl::fromLocalFile(QDir::cleanPath(prefix.filePath(opened))));
    }
  }

  void theBuiltProgramFindsItsGuide() {
    const QString guide = ui::InstalledHelpPage(QStringLiteral(VELBROOK_PROGRAM_DIR));
    QVERIFY2(!guide.isEmpty(), "the build places the guide beside the program");
    QCOMPARE(ReadAll(guide), ReadAll(":/help/index.html"));
  }

  void aStaleCopyIsReplaced() {
    QTemporaryDir prefix;
    const QString spare = prefix.filePath("cache/help");
    QVERIFY(WriteText(QDir(spare).filePath("index.html"), "an older guide"));
    // No guide is installed under this prefix, so the lookup falls back to the spare folder, where
    // a file of the right name but with older text already exists.
    const QUrl url = ui::HelpPageUrl(prefix.filePath("bin"), spare);
    QCOMPARE(ReadAll(url.toLocalFile()), ReadAll(":/help/index.html"));
  }
};

}  // namespace velbrook::test

using velbrook::test::HelpPageTest;
VELBROOK_UI_TEST(HelpPageTest);
#include "help_page_test.moc"
