// The files the window creates itself, beside links that another user planted: the settings
// file and the copy of the user guide. Run as root (as a window started with sudo would be),
// neither writes into the file a planted link points to.
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

#include "help_page.h"
#include "qsettings_store.h"
#include "resources_init.h"
#include "support/file_helpers.h"
#include "support/planted_links.h"
#include "test_registry.h"

namespace velbrook::test {
namespace fs = std::filesystem;
namespace {

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// `folder` becomes a shared one, and every folder from `top` down to it lets nobody through.
void ShareFolder(const fs::path& top, const fs::path& folder) {
  fs::create_directories(folder);
  for (fs::path above = folder.parent_path(); above.string().size() >= top.string().size(); above = above.parent_path()) {
    fs::permissions(above, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
  }
  MakeSharedFolder(folder);
}

const test::Bytes Precious = test::patternBytes(43, 3000);

}  // namespace

class PlantedLinkTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    ui::LoadResources();
    if (!CanPlantLinks()) QSKIP("needs root and setpriv to plant links as nobody");
  }

  void theSettingsFileIsNotWrittenThroughTheirLink() {
    const fs::path file = QSettings(QSettings::NativeFormat, QSettings::UserScope, "Velbrook", "Velbrook")
                              .fileName()
                              .toStdString();
    ShareFolder(QDir::homePath().toStdString(), file.parent_path());
    QTemporaryDir elsewhere;
    const fs::path victim = fs::path(elsewhere.path().toStdString()) / "root-only";
    writeFile(victim, Precious);
    PlantLinkAsNobody(victim, file);

    QSettingsStore store;
    store.WriteInt("CompressionLevel", 7);

    QCOMPARE(readFile(victim), Precious);
    QVERIFY(fs::is_symlink(file));
  }

  void theGuideCopyReplacesTheirLinkOrStaysOutOfTheirFolder() {
    QTemporaryDir prefix;
    const fs::path top = prefix.path().toStdString();
    const fs::path cache = top / "cache";
    ShareFolder(top, cache);
    const fs::path victim = top / "root-only";
    writeFile(victim, Precious);
    fs::create_directory(top / "private");

    // A link at the guide's name: replaced by the guide.
    fs::create_directory(cache / "help");
    fs::permissions(cache / "help", fs::perms::all);
    PlantLinkAsNobody(victim, cache / "help" / "index.html");
    const QUrl url = ui::HelpPageUrl(prefix.filePath("bin"), QString::fromStdString((cache / "help").string()));
    QCOMPARE(url, QUrl::fromLocalFile(QString::fromStdString((cache / "help" / "index.html").string())));
    QVERIFY(!fs::is_symlink(cache / "help" / "index.html"));
    QCOMPARE(ReadAll(url.toLocalFile()), ReadAll(":/help/index.html"));

    // A link as the guide's folder: nothing is written there.
    PlantLinkAsNobody(top / "private", cache / "their-help");
    QVERIFY(ui::HelpPageUrl(prefix.filePath("bin"), QString::fromStdString((cache / "their-help").string())).isEmpty());

    QCOMPARE(readFile(victim), Precious);
    QVERIFY(fs::is_empty(top / "private"));
  }
};

}  // namespace velbrook::test

using velbrook::test::PlantedLinkTest;
VELBROOK_UI_TEST(PlantedLinkTest);
#include "planted_link_test.moc"
