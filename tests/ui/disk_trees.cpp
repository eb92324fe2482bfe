#include "disk_trees.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace velbrook::test {

std::string RecordedDiskTree(const QString& name) {
  return (QStringLiteral(VELBROOK_SYSFS_DATA_DIR "/") + name).toStdString();
}

ScratchDiskTree::ScratchDiskTree() {
  if (!QDir(Folder.path()).mkpath(QStringLiteral("sys/block"))) QTest::qFail("cannot make a scratch sysfs tree", __FILE__, __LINE__);
}

bool ScratchDiskTree::Write(const QString& relative, const QByteArray& content) {
  const QString path = RootText() + '/' + relative;
  if (!QDir().mkpath(QFileInfo(path).path())) return false;
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

bool ScratchDiskTree::Add(const ScratchDisk& disk) {
  const QString folder = QStringLiteral("devices/pci0000-00/host0/target0-0-0/0-0-0-%1/block/%2")
                             .arg(disk.Sequence)
                             .arg(disk.Name);
  const bool written = Write(folder + "/size", QByteArray::number(disk.Sectors) + '\n') &&
                       Write(folder + "/removable", "0\n") &&
                       Write(folder + "/diskseq", QByteArray::number(disk.Sequence) + '\n') &&
                       Write(folder + "/device/model", disk.Model.toUtf8() + '\n') &&
                       QFile::link("../" + folder, RootText() + "/block/" + disk.Name);
  if (!written) QTest::qFail(qPrintable("cannot write the scratch disk " + disk.Name), __FILE__, __LINE__);
  return written;
}

bool ScratchDiskTree::Add(const ScratchDisks& disks) {
  for (const ScratchDisk& disk : disks) {
    if (!Add(disk)) return false;
  }
  return true;
}

}  // namespace velbrook::test
