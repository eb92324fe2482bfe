#pragma once
// The sysfs trees the disk list reads in tests: recorded ones (tests/data/sysfs, see its
// README.md) and small ones made on the spot in a temporary folder, with the mounts and swap
// that say which of their disks are in use.

#include <QList>
#include <QMetaType>
#include <QString>
#include <QTemporaryDir>
#include <string>

#include "engine/system/disk_use.h"

namespace velbrook::test {

// The folder of the recorded tree `name`.
[[nodiscard]] std::string RecordedDiskTree(const QString& name);

// The disks of the tree at `sysfsRoot` with nothing of them in use, whatever this machine
// has mounted under the same device names.
[[nodiscard]] DiskUseSources NothingMounted(const std::string& sysfsRoot);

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

  // The disks of this tree, or of the tree at `sysfsRoot`, in use as Mount made them.
  [[nodiscard]] DiskUseSources Sources() const { return Sources(Root()); }
  [[nodiscard]] DiskUseSources Sources(const std::string& sysfsRoot) const;

  // Records the device node `source` as mounted at `mountPoint`, after the mounts before.
  bool Mount(const QString& source, const QString& mountPoint);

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
