#include "engine/formats/image_paths.h"

#include <boost/format.hpp>

#include "engine/base/physical_drive_path.h"

namespace velbrook {
namespace {

// The extensions in regular-expression form: \x2e is a full stop, \x5c a backslash.
const wchar_t* const DskFragment = L"\\x2edsk";
const wchar_t* const GzipFragment = L"\\x2edsk\\x2egz";
const wchar_t* const Bzip2Fragment = L"\\x2edsk\\x2ebz2";
const wchar_t* const ZlibFragment = L"\\x2edsk\\x2ezz";
const wchar_t* const ZstdFragment = L"\\x2edsk\\x2ezst";
const wchar_t* const XzFragment = L"\\x2edsk\\x2exz";

const wchar_t* const OneImageTemplate = L"^(.*)(%s)$";
const wchar_t* const AnyImageTemplate = L"^(.*)(%s|%s|%s|%s|%s|%s)$";

constexpr auto PatternFlags = boost::regex::perl | boost::regex::icase;

boost::wregex ImagePattern(const wchar_t* fragment) {
  return boost::wregex((boost::wformat(OneImageTemplate) % fragment).str(), PatternFlags);
}

}  // namespace

ImagePaths::ImagePaths()
    // Linux names are case-sensitive, so this one is not compiled with icase.
    : DeviceNodePattern(L"^/dev/(?:[^/]+|disk/by-[^/]+/[^/]+|mapper/[^/]+)$", boost::regex::perl),
      GzipImagePattern(ImagePattern(GzipFragment)),
      Bzip2ImagePattern(ImagePattern(Bzip2Fragment)),
      ZlibImagePattern(ImagePattern(ZlibFragment)),
      ZstdImagePattern(ImagePattern(ZstdFragment)),
      XzImagePattern(ImagePattern(XzFragment)),
      AnyImagePattern((boost::wformat(AnyImageTemplate) % DskFragment % GzipFragment % Bzip2Fragment % ZlibFragment %
                       ZstdFragment % XzFragment)
                          .str(),
                      PatternFlags) {}

bool ImagePaths::IsPhysicalDrivePath(const std::wstring& path) const {
#ifdef _WIN32
  // Windows has no device nodes: "/dev/sdb" names a file there.
  return velbrook::IsPhysicalDrivePath(path);
#else
  return velbrook::IsPhysicalDrivePath(path) || boost::regex_match(path, DeviceNodePattern);
#endif
}

CompressionKind ImagePaths::CompressionOfImagePath(const std::wstring& path) const {
  if (boost::regex_match(path, GzipImagePattern)) return CompressionKind::Gzip;
  if (boost::regex_match(path, Bzip2ImagePattern)) return CompressionKind::Bzip2;
  if (boost::regex_match(path, ZlibImagePattern)) return CompressionKind::Zlib;
  if (boost::regex_match(path, ZstdImagePattern)) return CompressionKind::Zstd;
  if (boost::regex_match(path, XzImagePattern)) return CompressionKind::Xz;
  return CompressionKind::None;
}

bool ImagePaths::HasImageExtension(const std::wstring& path) const { return boost::regex_match(path, AnyImagePattern); }

std::wstring ImagePaths::StripImageExtension(const std::wstring& text) const {
  boost::wsmatch match;
  if (boost::regex_match(text, match, AnyImagePattern)) return match[1].str();
  return text;
}

std::wstring ImagePaths::FitImageName(const std::wstring& text, bool compress, CompressionKind kind) const {
  std::wstring name = StripImageExtension(text);
  if (!name.empty()) name += ImageExtensionFor(compress, kind);
  return name;
}

std::wstring ImageExtensionFor(bool compress, CompressionKind kind) {
  if (compress) {
    switch (kind) {
      case CompressionKind::Gzip: return L".dsk.gz";
      case CompressionKind::Bzip2: return L".dsk.bz2";
      case CompressionKind::Zlib: return L".dsk.zz";
      case CompressionKind::Zstd: return L".dsk.zst";
      case CompressionKind::Xz: return L".dsk.xz";
      case CompressionKind::None: break;
    }
  }
  return L".dsk";
}

}  // namespace velbrook
