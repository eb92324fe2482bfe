// What a path names (a disk, or an image with the compression its extension implies) and the
// name an image target gets for given settings.

#include <gtest/gtest.h>

#include <string>

#include "unit/engine/job/image_fixture.h"
#include "engine/formats/image_paths.h"
#include "engine/base/text_encoding.h"

namespace velbrook::test {
namespace {

class ImagePathsTest : public ::testing::Test {
 protected:
  // Compiled once, as the program does; every function only reads the patterns.
  static const ImagePaths& Paths() {
    static const ImagePaths paths;
    return paths;
  }
};

std::string Show(const std::wstring& text) { return "\"" + Utf8FromWide(text) + "\""; }

TEST_F(ImagePathsTest, DrivePathsAndDeviceNodesAreDisksAndNearMissesAreNot) {
  struct Case {
    std::wstring Path;
    bool IsDisk;
  };
  const Case cases[] = {
      // The program's own disk names, in any letter case, with any number of digits.
      {L"\\\\.\\PhysicalDrive0", true},
      {L"\\\\.\\physicaldrive12", true},
      {L"\\\\.\\PHYSICALDRIVE007", true},
      {L"\\\\.\\pHySiCaLdRiVe3", true},
      // Near misses: no digits, something around the name, another prefix, a digit that is no ASCII digit.
      {L"\\\\.\\PhysicalDrive", false},
      {L"\\\\.\\PhysicalDrive1\\", false},
      {L"\\\\?\\PhysicalDrive1", false},
      {L" \\\\.\\PhysicalDrive1", false},
      {L"\\\\.\\PhysicalDrive1 ", false},
      {L"\\\\.\\PhysicalDrive1.dsk", false},
      {L"\\\\.\\PhysicalDrive1x", false},
      {L"\\.\\PhysicalDrive1", false},
      {L"\\\\.\\PhysicalDisk1", false},
      {L"\\\\.\\PhysicalDrive\u0661", false},
      {L"x\\\\.\\PhysicalDrive1", false},
      {L"", false},
#ifndef _WIN32
      // Linux block device nodes: one name under /dev, or a name under /dev/disk/by-*/ or /dev/mapper/.
      // Windows has no such nodes.
      {L"/dev/sdb", true},
      {L"/dev/nvme0n1p2", true},
      {L"/dev/mmcblk0", true},
      {L"/dev/loop3", true},
      {L"/dev/disk/by-id/usb-X", true},
      {L"/dev/disk/by-uuid/0b6f-11aa", true},
      {L"/dev/mapper/vg-root", true},
#endif
      // Deeper paths under /dev are image files; Linux names keep their letter case.
      {L"/dev/shm/x.dsk", false},
      {L"/dev/disk/by-id/usb-X/part1", false},
      {L"/dev/disk/other/usb-X", false},
      {L"/dev/disk/by-id/", false},
      {L"/dev/mapper/", false},
      {L"/dev/sdb/", false},
      {L"/DEV/sdb", false},
      {L"/Dev/sdb", false},
      {L"/dev/", false},
      {L"/dev", false},
      {L"dev/sdb", false},
      {L" /dev/sdb", false},
      {L"/home/dev/sdb", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.Path));
    EXPECT_EQ(Paths().IsPhysicalDrivePath(c.Path), c.IsDisk);
  }
}

TEST_F(ImagePathsTest, CompressionFollowsTheImageExtensionInAnyLetterCase) {
  struct Case {
    std::wstring Path;
    CompressionKind Kind;
  };
  const Case cases[] = {
      {L"C:\\img\\a.dsk.gz", CompressionKind::Gzip},
      {L"C:\\img\\A.DSK.BZ2", CompressionKind::Bzip2},
      {L"C:\\img\\a.dsk.zz", CompressionKind::Zlib},
      {L".dsk.zz", CompressionKind::Zlib},
      {L"/srv/images/a.dsk.zst", CompressionKind::Zstd},
      {L"C:\\img\\A.DSK.ZST", CompressionKind::Zstd},
      {L"a.dsk.xz", CompressionKind::Xz},
      {L"a.Dsk.Xz", CompressionKind::Xz},
      {L"a.dsk.xz.dsk.zst", CompressionKind::Zstd},
      {L"/srv/images/a.Dsk.Gz", CompressionKind::Gzip},
      {L"a.dsk.gz.dsk.bz2", CompressionKind::Bzip2},
      {L"C:\\img\\a.dsk", CompressionKind::None},
      {L"C:\\img\\a.bin", CompressionKind::None},
      {L"C:\\img\\a", CompressionKind::None},
      {L"a.gz", CompressionKind::None},
      {L"a.bz2", CompressionKind::None},
      {L"a.dsk.gz.bak", CompressionKind::None},
      {L"a.dsk.gz ", CompressionKind::None},
      {L"a.dskgz", CompressionKind::None},
      {L"a.dsk.z", CompressionKind::None},
      {L"a.zst", CompressionKind::None},
      {L"a.img.xz", CompressionKind::None},
      {L"a.dsk.zstd", CompressionKind::None},
      {L"a.dsk.zs", CompressionKind::None},
      {L"a.dsk.xz.part", CompressionKind::None},
      {L"", CompressionKind::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.Path));
    EXPECT_EQ(Paths().CompressionOfImagePath(c.Path), c.Kind);
  }
}

TEST_F(ImagePathsTest, StripImageExtensionRemovesExactlyOneKnownExtension) {
  struct Case {
    std::wstring Text;
    std::wstring Stem;
  };
  const Case cases[] = {
      {L"a.dsk.dsk", L"a.dsk"},
      {L"a.dsk.gz", L"a"},
      {L"a.gz", L"a.gz"},
      {L".dsk", L""},
      {L"A.DSK.BZ2", L"A"},
      {L"a.dsk.zz", L"a"},
      {L"a.dsk.zst", L"a"},
      {L"A.DSK.XZ", L"A"},
      {L"a.dsk.xz.dsk.zst", L"a.dsk.xz"},
      {L"a.xz", L"a.xz"},
      {L"a.dsk.gz.dsk", L"a.dsk.gz"},
      {L"C:\\img\\My Disk.Dsk", L"C:\\img\\My Disk"},
      {L"dir.dsk/a", L"dir.dsk/a"},
      {L"a.dsk ", L"a.dsk "},
      {L"", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.Text));
    EXPECT_EQ(Paths().StripImageExtension(c.Text), c.Stem);
  }
}

TEST_F(ImagePathsTest, FitImageNameGivesTheExtensionTheSettingsCallFor) {
  struct Case {
    std::wstring Text;
    bool Compress;
    CompressionKind Kind;
    std::wstring Fitted;
  };
  const Case cases[] = {
      // The settings decide; an extension already present is replaced, in lower case.
      {L"x.dsk.gz", true, CompressionKind::Bzip2, L"x.dsk.bz2"},
      {L"x.DSK.ZZ", false, CompressionKind::Zlib, L"x.dsk"},
      {L"x.dsk", true, CompressionKind::Gzip, L"x.dsk.gz"},
      {L"D:\\out\\disk1.dsk.gz", false, CompressionKind::Gzip, L"D:\\out\\disk1.dsk"},
      {L"D:\\out\\disk1.dsk.gz", true, CompressionKind::Zlib, L"D:\\out\\disk1.dsk.zz"},
      {L"x.dsk.gz", true, CompressionKind::Zstd, L"x.dsk.zst"},
      {L"x.dsk.zst", true, CompressionKind::Xz, L"x.dsk.xz"},
      {L"x.DSK.XZ", true, CompressionKind::Gzip, L"x.dsk.gz"},
      {L"x.dsk.Zst", false, CompressionKind::Zstd, L"x.dsk"},
      {L"x.img", true, CompressionKind::Xz, L"x.img.dsk.xz"},
      // Without a known extension one is appended.
      {L"x.img", false, CompressionKind::Gzip, L"x.img.dsk"},
      {L"x.img", true, CompressionKind::Gzip, L"x.img.dsk.gz"},
      {L"\\\\.\\PhysicalDrive", false, CompressionKind::Gzip, L"\\\\.\\PhysicalDrive.dsk"},
      // Nothing left of the name: nothing to append to.
      {L"", true, CompressionKind::Gzip, L""},
      {L"", false, CompressionKind::None, L""},
      {L".dsk.gz", false, CompressionKind::None, L""},
      {L".dsk.gz", true, CompressionKind::Gzip, L""},
      // The stem keeps its letter case.
      {L"/home/Ann/Backup.DSK.GZ", true, CompressionKind::Gzip, L"/home/Ann/Backup.dsk.gz"},
      {L"MyDisk", true, CompressionKind::Bzip2, L"MyDisk.dsk.bz2"},
      // A name that already fits comes back unchanged.
      {L"a.dsk.bz2", true, CompressionKind::Bzip2, L"a.dsk.bz2"},
      {L"a.dsk.zst", true, CompressionKind::Zstd, L"a.dsk.zst"},
      {L"a.dsk.xz", true, CompressionKind::Xz, L"a.dsk.xz"},
      {L"a.dsk", false, CompressionKind::Bzip2, L"a.dsk"},
      // Compression on with no compressor (None, or a value that names none) means a plain image.
      {L"a.dsk.gz", true, CompressionKind::None, L"a.dsk"},
      {L"a.dsk.gz", true, static_cast<CompressionKind>(6), L"a.dsk"},
      {L"a.dsk.gz", true, static_cast<CompressionKind>(7), L"a.dsk"},
      {L"a.dsk.gz", true, static_cast<CompressionKind>(-1), L"a.dsk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.Text) + (c.Compress ? " compressed as " + KindName(c.Kind) : " uncompressed"));
    EXPECT_EQ(Paths().FitImageName(c.Text, c.Compress, c.Kind), c.Fitted);
  }
}

}  // namespace
}  // namespace velbrook::test
