// Any bytes as the window's settings file: the console program reads it at start-up, and
// whatever it holds, the job gets a compression kind and a level that exist.

#include <cstddef>
#include <cstdint>

#include "engine/job/clone_job.h"
#include "memory_file.h"
#include "engine/settings/settings_file.h"
#include "engine/settings/settings_store.h"

using namespace velbrook;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::MemoryFile settings("settings");
  settings.Fill(data, size);
  const SettingsFile store({settings.Name()});
  CloneJob job;
  LoadCompressionSettings(store, job);
  fuzz::Require(job.Request.CompressionType == CompressionKind::Gzip || job.Request.CompressionType == CompressionKind::Bzip2 ||
                    job.Request.CompressionType == CompressionKind::Zlib || job.Request.CompressionType == CompressionKind::Zstd ||
                    job.Request.CompressionType == CompressionKind::Xz,
                "the stored compression is a compressor");
  fuzz::Require(job.Request.CompressionLevel >= 1 && job.Request.CompressionLevel <= 9, "the stored level is 1 to 9");
  return 0;
}
