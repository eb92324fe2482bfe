/*
 * Builds small sysfs-like trees in a temporary folder, so that disks can be listed from made-up
 * files. Add writes a disk's files through Write and then links it into the block folder, while
 * Mount appends to a mount table kept beside the tree. Sources hands out a root together with that
 * table and a swap table.
 */
#include "disk_trees.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace velbrook::test {

std::string RecordedDiskTree(const QString& name) {
  return (QStringLiteral(VELBROOK_SYSFS_DATA_DIR "/") + name).toStdString();
}

// /dev/null reads as empty, so both tables list nothing.
DiskUseSources NothingMounted(const std::string& sysfsRoot) { return {sysfsRoot, "/dev/null", "/dev/null"}; }

ScratchDiskTree::ScratchDiskTree() {
  if (!QDir(Folder.path()).mkpath(QStringLiteral("sys/block"))) QTest::qFail("cannot make a scratch sysfs tree", __FILE__, __LINE__);
}

bool ScratchDiskTree::Write(const QString& relative, const QByteArray& content) {
  const QString path = RootText() + '/' + relative;
  // Opening a file for writing does not create its parent folders.
  if (!QDir().mkpath(QFileInfo(path).path())) return false;
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

bool ScratchDiskTree::Add(const ScratchDisk& disk) {
  const QString folder = QStringLiteral("devices/pci0000-00/host0/target0-0-0/0-0-0-%1/block/%2")
                             .arg(disk.Sequence)
                             .arg(disk.Name);
  // The link comes last and is relative to the block folder: disk sdb with sequence 3 gets
  // block/sdb pointing to ../devices/pci0000-00/host0/target0-0-0/0-0-0-3/block/sdb. A name
  // already linked there makes the link fail, and the call with it.
  const bool written = Write(folder + "/size", QByteArray::number(disk.Sectors) + '\n') &&
                       Write(folder + "/removable", "0\n") &&
                       Write(folder + "/diskseq", QByteArray::number(disk.Sequence) + '\n') &&
                       Write(folder + "/device/model", disk.Model.toUtf8() + '\n') &&
                       QFile::link("../" + folder, RootText() + "/block/" + disk.Name);
  if (!written) QTest::qFail(qPrintable("cannot write the scratch disk " + disk.Name), __FILE__, __LINE__);
  return written;
}

DiskUseSources ScratchDiskTree::Sources(const std::string& sysfsRoot) const {
  return {sysfsRoot, Folder.filePath(QStringLiteral("mountinfo")).toStdString(),
          Folder.filePath(QStringLiteral("swaps")).toStdString()};
}

bool ScratchDiskTree::Mount(const QString& source, const QString& mountPoint) {
  QFile mounts(Folder.filePath(QStringLiteral("mountinfo")));
  // Spaces separate the fields of a line, so one inside the mount point is written as \040:
  // "/mnt/my disk" becomes "/mnt/my\040disk".
  const QByteArray line = "36 27 8:17 / " + QString(mountPoint).replace(' ', "\\040").toUtf8() +
                          " rw,relatime - ext4 " + source.toUtf8() + " rw\n";
  return mounts.open(QIODevice::Append) && mounts.write(line) == line.size();
}

bool ScratchDiskTree::Add(const ScratchDisks& disks) {
  for (const ScratchDisk& disk : disks) {
    if (!Add(disk)) return false;
  }
  return true;
}

}  // namespace velbrook::test
