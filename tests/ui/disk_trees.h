#pragma once
// The sysfs trees the disk list reads in tests: recorded ones (tests/data/sysfs, see its
// README.md) and small ones made on the spot in a temporary folder.

#include <QList>
#include <QMetaType>
#include <QString>
#include <QTemporaryDir>
#include <string>

namespace velbrook::test {

// The folder of the recorded tree `name`.
[[nodiscard]] std::string RecordedDiskTree(const QString& name);

// A SCSI disk as the kernel shows it: block/<Name> leading to its folder, with `size` in
// 512-byte sectors, `diskseq` and the device's `model`.
struct ScratchDisk {
  QString Name;
  int Sequence = 0;
  quint64 Sectors = 0;
  QString Model;
};
using ScratchDisks = QList<ScratchDisk>;

class ScratchDiskTree {
 public:
  // An empty tree: a block folder without disks.
  ScratchDiskTree();

  [[nodiscard]] std::string Root() const { return Folder.filePath(QStringLiteral("sys")).toStdString(); }
  [[nodiscard]] QString RootText() const { return Folder.filePath(QStringLiteral("sys")); }

  // False (with a test failure) when the files cannot be written.
  bool Add(const ScratchDisk& disk);
  bool Add(const ScratchDisks& disks);

  // Writes `content` into the file at `relative` below the root, making its folders.
  bool Write(const QString& relative, const QByteArray& content);

 private:
  QTemporaryDir Folder;
};

}  // namespace velbrook::test

Q_DECLARE_METATYPE(velbrook::test::ScratchDisk)
