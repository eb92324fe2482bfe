/*
 * Binds the window's callbacks to the real dialogs, disk list and browser, and finds the guide's
 * folders.
 */
#include "dialog_seams.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QStandardPaths>

#include "disk_chooser.h"
#include "disks/disk_description.h"

namespace velbrook::ui {

DialogSeams ProgramSeams() {
  DialogSeams seams;
  seams.ShowMessage = ShowMessageBox;
  seams.ChooseFile = ShowFileDialog;
  seams.ChooseEntry = ShowEntryQuestion;
  // ShowMessage must be assigned before this line, because the chooser takes its own copy of it.
  seams.ChooseDisk = DiskDialogChooser(DiskUseSources{}, seams.ShowMessage);
  seams.DescribeDisk = [](const std::wstring& path) { return DescribeListedDisk(path); };
  seams.OpenUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  seams.ProgramFolder = QCoreApplication::applicationDirPath();
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  // An empty cache path stays empty, since QDir would read it as the current folder.
  seams.SpareFolder = cache.isEmpty() ? QString() : QDir(cache).filePath(QStringLiteral("help"));
  return seams;
}

}  // namespace velbrook::ui
