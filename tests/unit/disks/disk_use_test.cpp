// Which disks are in use, read from sysfs trees with mountinfo and /proc/swaps written as
// fixture files. The recorded trees hold no device numbers, so there a mount is recognised by
// the source device it names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/system/disk_use.h"
#include "scratch_sysfs.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using velbrook::DiskUse;
using velbrook::test::RecordedSysfs;
using velbrook::test::ScratchSysfs;

// One line of mountinfo as the kernel writes it, with an optional field before the "-".
std::string Mount(const std::string& source, const std::string& point, const std::string& options = "rw,relatime",
                  const std::string& superOptions = "rw") {
  // The number 8:17 is the same whatever `source` says. That does no harm with the recorded trees,
  // where the match is made by the source alone. `options` belong to this mount and `superOptions`
  // to the file system, and the two can differ.
  return "36 27 8:17 / " + point + " " + options + " shared:187 - ext4 " + source + " " + superOptions + "\n";
}

// Mounts that belong to none of the disks under test, put around the interesting lines. They have
// no optional field before the "-", unlike those from Mount, so a reader that counts fields
// instead of looking for the "-" would go wrong. Each line ends with a newline so that the texts
// can be joined.
const std::string SystemMounts = "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
                                 "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n";
const std::string SwapHeading = "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n";

class RecordedDiskUse : public ::testing::Test {
 protected:
  // The disk is named by its entry in the tree's block folder. By default the swaps file has its
  // heading and no entries.
  DiskUse Inspect(const std::string& tree, const std::string& disk, const std::string& mountinfo,
                  const std::string& swaps = SwapHeading) {
    // Both files are replaced on every call, so the cases of a table do not affect each other.
    ScratchSysfs::WriteFile(Folder / "mountinfo", mountinfo);
    ScratchSysfs::WriteFile(Folder / "swaps", swaps);
    const velbrook::DiskUseSources sources{RecordedSysfs(tree), (Folder / "mountinfo").string(),
                                           (Folder / "swaps").string()};
    return velbrook::InspectDiskUse(fs::path(sources.SysfsRoot) / "block" / disk, sources);
  }

  velbrook::test::TempDir Folder{"velbrook-disk-use"};
};

// Partitions are given as device nodes, and a loop device without any gives an empty list. The
// mounts here are those of another disk, so none of the three counts as in use.
TEST_F(RecordedDiskUse, PartitionsComeInTheKernelsOrderWithTheRemovableMark) {
  const struct {
    std::string Tree, Disk;
    std::vector<std::string> Partitions;
    bool Removable;
  } cases[] = {
      {"usb_stick", "sdb", {"/dev/sdb1"}, true},
      {"nvme_with_partitions", "nvme0n1", {"/dev/nvme0n1p1", "/dev/nvme0n1p2"}, false},
      {"loop_devices", "loop0", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Tree);
    const DiskUse use = Inspect(c.Tree, c.Disk, SystemMounts);
    EXPECT_EQ(use.PartitionNodes, c.Partitions);
    EXPECT_EQ(use.Removable, c.Removable);
    EXPECT_FALSE(use.InUse());
  }
}

// MountPoint is the first match in the order of mountinfo, and swap counts only if no mount
// matched. Writable looks at all mounts of the disk: with /srv/copy read-only first and
// /media/stick for writing later, the name is /srv/copy and Writable is true. A mount is writable
// only if its own options and those of the file system both say rw. /dev/sdb10 must not be taken
// for /dev/sdb1, so names are compared whole.
TEST_F(RecordedDiskUse, TheFirstMountOrSwapOfTheDiskMarksItInUse) {
  const struct {
    const char* Label;
    std::string Tree, Disk, MountInfo, Swaps;
    std::string MountPoint;
    bool Writable;
  } cases[] = {
      {"only other disks mounted", "usb_stick", "sdb",
       SystemMounts + Mount("/dev/sda1", "/home") + Mount("/dev/sdb10", "/mnt/other"), SwapHeading, "", false},
      {"a partition, at a mount point with a blank", "usb_stick", "sdb",
       SystemMounts + Mount("/dev/sdb1", "/media/me/My\\040Stick", "rw,nosuid,nodev,relatime", "rw,uid=1000"),
       SwapHeading, "/media/me/My Stick", true},
      {"the whole disk, without a partition table", "usb_stick", "sdb", SystemMounts + Mount("/dev/sdb", "/mnt/raw"),
       SwapHeading, "/mnt/raw", true},
      {"read-only", "usb_stick", "sdb", Mount("/dev/sdb1", "/media/stick", "ro,relatime", "ro"), SwapHeading,
       "/media/stick", false},
      {"made read-only by the kernel after an error", "usb_stick", "sdb",
       Mount("/dev/sdb1", "/media/stick", "rw,relatime", "ro,errors=remount-ro"), SwapHeading, "/media/stick", false},
      {"a read-only mount first, then one for writing", "usb_stick", "sdb",
       Mount("/dev/sdb1", "/srv/copy", "ro,relatime") + SystemMounts + Mount("/dev/sdb1", "/media/stick"), SwapHeading,
       "/srv/copy", true},
      {"swap on a partition", "nvme_with_partitions", "nvme0n1", SystemMounts,
       SwapHeading + "/dev/nvme0n1p2                          partition\t8388604\t\t0\t\t-2\n", "swap", false},
      {"a mount is named before swap", "nvme_with_partitions", "nvme0n1",
       SystemMounts + Mount("/dev/nvme0n1p1", "/boot/efi", "rw,relatime", "rw,fmask=0077"),
       SwapHeading + "/dev/nvme0n1p2                          partition\t8388604\t\t0\t\t-2\n", "/boot/efi", true},
      {"swap in a file on another disk", "nvme_with_partitions", "nvme0n1", SystemMounts,
       SwapHeading + "/swap\\040file                            file\t\t2097148\t\t0\t\t-3\n", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    const DiskUse use = Inspect(c.Tree, c.Disk, c.MountInfo, c.Swaps);
    EXPECT_EQ(use.MountPoint, c.MountPoint);
    // Being in use and having a mount point text go together, and "swap" counts as such a text.
    EXPECT_EQ(use.InUse(), !c.MountPoint.empty());
    EXPECT_EQ(use.MountedWritable, c.Writable);
  }
}

// A SATA disk whose second partition holds an encrypted volume, which holds the volume the
// system runs from; every device has its number. Made on the spot: the recorded trees hold
// neither numbers nor volumes.
class VolumesOnADisk : public ::testing::Test {
 protected:
  // Builds the chain sda, sda2, dm-0, dm-1. The numbers are 8:0 for the disk, 8:1 and 8:2 for its
  // partitions, and 253:0 and 253:1 for the volumes.
  void SetUp() override {
    Disk = Sysfs.AddDisk("pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block", "sda", 1000215216, 1);
    ScratchSysfs::WriteFile(Disk / "dev", "8:0\n");
    for (const char* partition : {"1", "2"}) {
      // The "partition" file is how sysfs marks a folder below a disk as a partition of it; "dev"
      // holds the number that mountinfo refers to.
      ScratchSysfs::WriteFile(Disk / ("sda" + std::string(partition)) / "partition", std::string(partition) + "\n");
      ScratchSysfs::WriteFile(Disk / ("sda" + std::string(partition)) / "dev", "8:" + std::string(partition) + "\n");
    }
    const fs::path virtualBlock = fs::path(Sysfs.Root()) / "devices" / "virtual" / "block";
    AddVolume(Disk / "sda2", virtualBlock / "dm-0", "253:0", "luks-sda2");
    // This volume lies on dm-0 and not on the partition, so it is reached only by following the
    // holders a second time.
    AddVolume(virtualBlock / "dm-0", virtualBlock / "dm-1", "253:1", "vg0-root");
  }

  // Takes just the swap entries and adds the heading itself, unlike Inspect of RecordedDiskUse,
  // which expects the whole file.
  DiskUse Inspect(const std::string& mountinfo, const std::string& swaps) {
    ScratchSysfs::WriteFile(Folder / "mountinfo", mountinfo);
    ScratchSysfs::WriteFile(Folder / "swaps", SwapHeading + swaps);
    return velbrook::InspectDiskUse(fs::path(Sysfs.Root()) / "block" / "sda",
                                    {Sysfs.Root(), (Folder / "mountinfo").string(), (Folder / "swaps").string()});
  }

  // Links `volume` into the holders folder of `under`, the way sysfs shows what is built on a
  // device. The name in dm/name is what appears after /dev/mapper/ in mountinfo and swaps.
  static void AddVolume(const fs::path& under, const fs::path& volume, const std::string& number,
                        const std::string& name) {
    ScratchSysfs::WriteFile(volume / "dev", number + "\n");
    ScratchSysfs::WriteFile(volume / "dm" / "name", name + "\n");
    // Creating a link does not create the folders above it, so the holders folder has to be there
    // first.
    fs::create_directories(under / "holders");
    fs::create_directory_symlink(volume, under / "holders" / volume.filename());
  }

  ScratchSysfs Sysfs;
  fs::path Disk;
  velbrook::test::TempDir Folder{"velbrook-disk-use"};
};

// Each case can be matched in one way only. /dev/root is no node of the disk, so 8:1 must decide.
// btrfs shows 0:45, which no device here has, so the name vg0-root must decide. Swap entries carry
// no number, so luks-sda2 is found by name. 253:2 is held by nothing on sda and leaves it unused.
TEST_F(VolumesOnADisk, MountsAreFoundByNumberAndThroughTheVolumesBuiltOnIt) {
  const struct {
    const char* Label;
    std::string MountInfo, Swaps;
    std::string MountPoint;
  } cases[] = {
      {"a partition under a name that is no node of it", "22 1 8:1 / /boot rw,relatime - ext4 /dev/root rw\n", "",
       "/boot"},
      {"the volume on the volume on a partition", "27 1 253:1 / / rw,relatime - ext4 /dev/mapper/vg0-root rw\n", "",
       "/"},
      {"a file system with a number of its own names the volume",
       "27 1 0:45 / /home rw,relatime - btrfs /dev/mapper/vg0-root rw,space_cache=v2\n", "", "/home"},
      {"swap on the encrypted volume", "", "/dev/mapper/luks-sda2 partition 8388604 0 -2\n", "swap"},
      {"a volume on another disk", "27 1 253:2 / /srv rw,relatime - ext4 /dev/mapper/vg1-srv rw\n", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    const DiskUse use = Inspect(c.MountInfo, c.Swaps);
    EXPECT_EQ(use.MountPoint, c.MountPoint);
    // Volumes are no partitions of the disk.
    EXPECT_EQ(use.PartitionNodes, (std::vector<std::string>{"/dev/sda1", "/dev/sda2"}));
  }
}

// A mountinfo or swaps file that cannot be opened raises no error and simply adds no mounts. The
// partitions come from sysfs and are still listed.
TEST(DiskUse, UnreadableSourcesCountAsUnused) {
  const velbrook::DiskUseSources sources{RecordedSysfs("usb_stick"), "/nonexistent/mountinfo", "/nonexistent/swaps"};
  const DiskUse use = velbrook::InspectDiskUse(fs::path(sources.SysfsRoot) / "block" / "sdb", sources);
  EXPECT_FALSE(use.InUse());
  EXPECT_FALSE(use.MountedWritable);
  EXPECT_EQ(use.PartitionNodes, std::vector<std::string>{"/dev/sdb1"});

  // A disk that is not in the tree gives an empty result as well, not an exception.
  const DiskUse gone = velbrook::InspectDiskUse(fs::path(sources.SysfsRoot) / "block" / "sdz", sources);
  EXPECT_TRUE(gone.PartitionNodes.empty());
  EXPECT_FALSE(gone.Removable);
}

// /dev/null exists but is a character device, and the other path does not exist at all. Both give
// an empty path, so a caller has one thing to test for.
TEST(DiskFolderOfNode, IsEmptyForWhatIsNoBlockDevice) {
  EXPECT_EQ(velbrook::DiskFolderOfNode("/dev/null"), fs::path());
  EXPECT_EQ(velbrook::DiskFolderOfNode("/nonexistent/sdb"), fs::path());
}

}  // namespace
