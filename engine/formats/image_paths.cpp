/*
 * Sorts paths by regular expressions built once in the constructor, and builds image names from
 * the same extensions. Each image pattern captures the stem in group 1 and the extension in group
 * 2, so one match both recognises a name and splits it. FitImageName strips whatever image
 * extension is there and then appends the one ImageExtensionFor picks.
 */
#include "engine/formats/image_paths.h"

#include <boost/format.hpp>

#include "engine/base/physical_drive_path.h"
#include "engine/formats/compression_forms.h"

namespace velbrook {
namespace {

// An extension in regular-expression form, \x2e for each full stop (\x5c is a backslash below).
std::wstring ExtensionFragment(const wchar_t* extension) {
  std::wstring fragment;
  // Only full stops are escaped, so ".dsk" becomes "\x2edsk"; any other character reaches the
  // pattern as it is.
  for (const wchar_t* c = extension; *c; ++c) {
    if (*c == L'.') {
      fragment += L"\\x2e";
    } else {
      fragment += *c;
    }
  }
  return fragment;
}

const wchar_t* const PlainImageExtension = L".dsk";
const wchar_t* const OneImageTemplate = L"^(.*)(%s)$";

constexpr auto PatternFlags = boost::regex::perl | boost::regex::icase;

// The fragment may hold alternatives joined by "|": the template's parentheses keep them together
// before the "$".
boost::wregex ImagePattern(const std::wstring& fragment) {
  return boost::wregex((boost::wformat(OneImageTemplate) % fragment).str(), PatternFlags);
}

std::vector<std::pair<CompressionKind, boost::wregex>> CompressedPatterns() {
  std::vector<std::pair<CompressionKind, boost::wregex>> patterns;
  for (const CompressionForm& form : CompressionForms) {
    patterns.emplace_back(form.Kind, ImagePattern(ExtensionFragment(form.Extension)));
  }
  return patterns;
}

// Any of the program's image extensions: ".dsk" or one of a compressed form.
boost::wregex AnyImageExtensionPattern() {
  std::wstring alternatives = ExtensionFragment(PlainImageExtension);
  for (const CompressionForm& form : CompressionForms) alternatives += L"|" + ExtensionFragment(form.Extension);
  return ImagePattern(alternatives);
}

}  // namespace

ImagePaths::ImagePaths()
    // Linux names are case-sensitive, so this one is not compiled with icase.
    : DeviceNodePattern(L"^/dev/(?:[^/]+|disk/by-[^/]+/[^/]+|mapper/[^/]+)$", boost::regex::perl),
      CompressedImagePatterns(CompressedPatterns()),
      AnyImagePattern(AnyImageExtensionPattern()) {}

// The call needs its namespace: the bare name would find this member and recurse.
bool ImagePaths::IsPhysicalDrivePath(const std::wstring& path) const {
#ifdef _WIN32
  // Windows has no device nodes: "/dev/sdb" names a file there.
  return velbrook::IsPhysicalDrivePath(path);
#else
  return velbrook::IsPhysicalDrivePath(path) || boost::regex_match(path, DeviceNodePattern);
#endif
}

// A plain ".dsk" path matches none of these patterns and so ends at None.
CompressionKind ImagePaths::CompressionOfImagePath(const std::wstring& path) const {
  for (const auto& [kind, pattern] : CompressedImagePatterns) {
    if (boost::regex_match(path, pattern)) return kind;
  }
  return CompressionKind::None;
}

bool ImagePaths::HasImageExtension(const std::wstring& path) const { return boost::regex_match(path, AnyImagePattern); }

// Takes off one extension only: "a.dsk.gz" gives "a", but "a.dsk.dsk" gives "a.dsk".
std::wstring ImagePaths::StripImageExtension(const std::wstring& text) const {
  boost::wsmatch match;
  if (boost::regex_match(text, match, AnyImagePattern)) return match[1].str();
  return text;
}

// Stripping first makes a second call with the same settings harmless: "a.dsk.gz" becomes "a" and
// then "a.dsk.gz" again. A text that is only an extension, such as ".dsk", has an empty stem and
// gives an empty name.
std::wstring ImagePaths::FitImageName(const std::wstring& text, bool compress, CompressionKind kind) const {
  std::wstring name = StripImageExtension(text);
  if (!name.empty()) name += ImageExtensionFor(compress, kind);
  return name;
}

std::wstring ImageExtensionFor(bool compress, CompressionKind kind) {
  // Without compress the kind is ignored, so a kind left set still gives ".dsk".
  const CompressionForm* form = compress ? FormOfKind(kind) : nullptr;
  return form ? form->Extension : PlainImageExtension;
}

}  // namespace velbrook
