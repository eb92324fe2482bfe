// Any bytes as a path the user typed: the patterns must answer without a crash, a regex error
// or runaway backtracking, and the name fitting must keep its promises.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/formats/image_paths.h"
#include "memory_file.h"
#include "engine/base/text_encoding.h"

using namespace velbrook;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ImagePaths paths;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::wstring text = WideFromUtf8(bytes);
  fuzz::Require(Utf8FromWide(text) == bytes, "a name's bytes come back out unchanged");

  (void)paths.IsPhysicalDrivePath(text);
  (void)paths.CompressionOfImagePath(text);
  const std::wstring stem = paths.StripImageExtension(text);
  fuzz::Require(text.starts_with(stem), "the stem is the start of the text");

  for (const CompressionKind kind : {CompressionKind::Gzip, CompressionKind::Bzip2, CompressionKind::Zlib,
                                     CompressionKind::Zstd, CompressionKind::Xz, CompressionKind::None}) {
    for (const bool compress : {true, false}) {
      const std::wstring name = paths.FitImageName(text, compress, kind);
      fuzz::Require(paths.FitImageName(name, compress, kind) == name, "a fitted name fits already");
      if (name.empty()) continue;
      const CompressionKind expected = compress ? kind : CompressionKind::None;
      fuzz::Require(paths.CompressionOfImagePath(name) == expected, "a fitted name reads back its compression");
    }
  }
  return 0;
}
