// Disk use on a real loop device: an ext4 partition of it mounted, mounted read-only, and
// unmounted again, as this machine's mountinfo shows it.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/system/disk_use.h"
#include "support/file_helpers.h"
#include "support/loop_device.h"
#include "support/machine_support.h"
#include "support/mounted_partition.h"
#include "support/temp_dir.h"

namespace velbrook {
namespace {
namespace fs = std::filesystem;

TEST(DiskUseDiskTest, AMountedPartitionPutsItsDiskInUse) {
  VELBROOK_SKIP_UNLESS_PARTITIONS();
  test::TempDir dir;
  test::writeFile(dir / "disk.img", test::Bytes(16 * 1048576, 0));
  // A blank in the mount point: mountinfo writes it escaped.
  fs::create_directory(dir / "my disk");
  test::LoopDevice loop(dir / "disk.img");
  test::MountedPartition partition(loop, dir / "my disk");

  const fs::path folder = DiskFolderOfNode(loop.path().string());
  EXPECT_EQ(folder, fs::path("/sys/block") / loop.path().filename());
  // A partition's node leads to its disk.
  EXPECT_EQ(DiskFolderOfNode(partition.node().string()), folder);

  const DiskUse mounted = InspectDiskUse(folder);
  EXPECT_EQ(mounted.PartitionNodes, std::vector<std::string>{partition.node().string()});
  EXPECT_EQ(mounted.MountPoint, (dir / "my disk").string());
  EXPECT_TRUE(mounted.MountedWritable);
  EXPECT_FALSE(mounted.Removable);

  partition.remount(true);
  const DiskUse readOnly = InspectDiskUse(folder);
  EXPECT_EQ(readOnly.MountPoint, (dir / "my disk").string());
  EXPECT_FALSE(readOnly.MountedWritable);

  partition.unmount();
  const DiskUse unmounted = InspectDiskUse(folder);
  EXPECT_FALSE(unmounted.InUse());
  EXPECT_FALSE(unmounted.MountedWritable);
  EXPECT_EQ(unmounted.PartitionNodes, std::vector<std::string>{partition.node().string()});
}

}  // namespace
}  // namespace velbrook
