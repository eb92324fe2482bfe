#include "help_page.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "engine/system/own_files.h"
#include "engine/system/planted_links.h"

namespace velbrook::ui {
namespace {

const QString BuiltInGuide = QStringLiteral(":/help/index.html");

// Writes the built-in guide into `folder` unless an identical copy is already there. The folder
// is the cache of whoever runs the window, root included: a folder reached through a link that
// another user planted is not written into, and a link at the guide's name is replaced.
QString WriteBuiltInGuide(const QString& folder) {
  QFile builtIn(BuiltInGuide);
  if (!builtIn.open(QIODevice::ReadOnly)) return {};
  const QByteArray guide = builtIn.readAll();
  if (FindPlantedLink(folder.toStdWString()).Found() || !QDir().mkpath(folder)) return {};
  const QString path = QDir(folder).filePath(QStringLiteral("index.html"));
  QFile existing(path);
  if (!QFileInfo(path).isSymLink() && existing.open(QIODevice::ReadOnly) && existing.readAll() == guide) return path;
  existing.close();
  const std::string_view content(guide.constData(), static_cast<std::size_t>(guide.size()));
  if (ReplaceFileContent(path.toStdWString(), content)) return {};
  return path;
}

}  // namespace

QString InstalledHelpPage(const QString& programFolder) {
  const QFileInfo guide(QDir(programFolder).filePath(QStringLiteral("../share/velbrook/help/index.html")));
  return guide.isFile() ? QDir::cleanPath(guide.absoluteFilePath()) : QString();
}

QUrl HelpPageUrl(const QString& programFolder, const QString& spareFolder) {
  QString path = InstalledHelpPage(programFolder);
  if (path.isEmpty() && !spareFolder.isEmpty()) path = WriteBuiltInGuide(spareFolder);
  return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

}  // namespace velbrook::ui
