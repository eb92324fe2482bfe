// Any bytes as the window's settings file: the console program reads it at start-up, and
// whatever it holds, the job gets a compression kind and a level that exist.

#include <cstddef>
#include <cstdint>

#include "memory_file.h"
#include "engine/settings/settings_file.h"
#include "engine/settings/settings_store.h"

using namespace velbrook;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::MemoryFile settings("settings");
  settings.Fill(data, size);
  const SettingsFile store({settings.Name()});
  const CompressionSettings loaded = LoadCompressionSettings(store);
  fuzz::Require(loaded.Kind == CompressionKind::Gzip || loaded.Kind == CompressionKind::Bzip2 ||
                    loaded.Kind == CompressionKind::Zlib || loaded.Kind == CompressionKind::Zstd ||
                    loaded.Kind == CompressionKind::Xz,
                "the stored compression is a compressor");
  fuzz::Require(loaded.Level >= 1 && loaded.Level <= 9, "the stored level is 1 to 9");
  return 0;
}
