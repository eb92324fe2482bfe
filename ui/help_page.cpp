#include "help_page.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velbrook::ui {
namespace {

const QString BuiltInGuide = QStringLiteral(":/help/index.html");

// Writes the built-in guide into `folder` unless an identical copy is already there.
QString WriteBuiltInGuide(const QString& folder) {
  QFile builtIn(BuiltInGuide);
  if (!builtIn.open(QIODevice::ReadOnly)) return {};
  const QByteArray guide = builtIn.readAll();
  if (!QDir().mkpath(folder)) return {};
  const QString path = QDir(folder).filePath(QStringLiteral("index.html"));
  QFile existing(path);
  if (existing.open(QIODevice::ReadOnly) && existing.readAll() == guide) return path;
  existing.close();
  QFile copy(path);
  if (!copy.open(QIODevice::WriteOnly | QIODevice::Truncate) || copy.write(guide) != guide.size()) return {};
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
