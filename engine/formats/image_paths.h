#pragma once
// What a source or target path names: a disk, or an image file with the compression that its
// extension implies; and the name an image target must have for given settings.

#include <boost/regex.hpp>
#include <string>
#include <utility>
#include <vector>

#include "engine/formats/compression_kind.h"

namespace velbrook {

// The compiled path patterns. Compiling is the costly part, so the owner of the job keeps one
// object for its whole life; the tests on it are pure and only read the patterns.
class ImagePaths {
 public:
  ImagePaths();

  // `\\.\PhysicalDriveN` (any letter case, one or more digits, nothing around it), or a Linux
  // block device node: one name directly under /dev, or a name under /dev/disk/by-*/ or
  // /dev/mapper/. A deeper path under /dev is an image path. No trimming is done.
  [[nodiscard]] bool IsPhysicalDrivePath(const std::wstring& path) const;

  // Gzip, Bzip2, Zlib, Zstd or Xz by the path's image extension; None for anything else, ".dsk" included.
  [[nodiscard]] CompressionKind CompressionOfImagePath(const std::wstring& path) const;

  // Whether the path ends in one of the program's own image extensions (".dsk" included): for
  // such a source the name says how to read it; for any other the content does.
  [[nodiscard]] bool HasImageExtension(const std::wstring& path) const;

  // The text without its image extension, or the text unchanged when it has none.
  [[nodiscard]] std::wstring StripImageExtension(const std::wstring& text) const;

  // The name an image target must have: the stem with the extension the settings call for.
  // An empty stem stays empty. Callers apply it only to texts that are not disk paths.
  [[nodiscard]] std::wstring FitImageName(const std::wstring& text, bool compress, CompressionKind kind) const;

 private:
  boost::wregex DeviceNodePattern;
  // One pattern per compression form, in the table's order.
  std::vector<std::pair<CompressionKind, boost::wregex>> CompressedImagePatterns;
  boost::wregex AnyImagePattern;
};

// ".dsk" without compression, else ".dsk.gz", ".dsk.bz2", ".dsk.zz", ".dsk.zst" or ".dsk.xz"
// (".dsk" for any other kind).
[[nodiscard]] std::wstring ImageExtensionFor(bool compress, CompressionKind kind);

}  // namespace velbrook
