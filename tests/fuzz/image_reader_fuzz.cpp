// Any bytes as a source image of each kind, and as a zip archive, read through the chain the
// engine builds for it (OpenSourceImage) in the copy worker's blocks: reading must end with
// data or a damaged-source error, never with a crash, a hang, a leak or an exception out of
// the chain. The start's look at the file (its form, the size it states, the window it needs)
// must take any bytes as well.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/job/clone_job.h"
#include "engine/job/endpoint_opening.h"
#include "engine/formats/source_facts.h"
#include "engine/formats/zip_archive.h"
#include "memory_file.h"
#include "engine/base/text_encoding.h"

namespace {
using namespace velbrook;

// A few bytes of bzip2 can stand for gigabytes; what lies past this much output adds nothing.
constexpr std::int64_t MaxOutput = 8 * 1048576;

std::int64_t ReadWholeImage(const std::string& path, CompressionKind kind, const std::wstring& entry = {}) {
  CloneJob job;
  job.Request.SourcePath = WideFromUtf8(path);
  job.Plan.SourceCompression = kind;
  job.Plan.SourceEntry = entry;
  const ImageOpenResult opened = OpenSourceImage(job);
  fuzz::Require(opened.Ok(), "the source image opens");

  // As the copy worker reads it, block after block until the source says it ended.
  static std::vector<std::byte> block(CopyBlockSize);
  std::int64_t total = 0;
  while (total < MaxOutput) {
    const SourceBlock read = job.Run.Source->ReadAt(total, block.data(), block.size());
    total += read.Count;
    if (read.Count == 0 || read.End.Reason != JobEndReason::NotEnded) break;
  }
  AbandonEndpoints(job);
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::MemoryFile image("image");
  image.Fill(data, size);
  const std::wstring path = WideFromUtf8(image.Name());
  (void)ProbeImageForm(path);
  for (const CompressionKind kind : {CompressionKind::Gzip, CompressionKind::Bzip2, CompressionKind::Zlib,
                                     CompressionKind::Zstd, CompressionKind::Xz}) {
    (void)InspectCompressedSource(path, kind);
    (void)ReadWholeImage(image.Name(), kind);
  }
  if (size >= 4 && data[0] == 'P' && data[1] == 'K') {
    const ZipListing listing = ListZipEntries(path);
    if (!listing.Entries.empty()) (void)ReadWholeImage(image.Name(), CompressionKind::None, listing.Entries.front().Name);
  }
  fuzz::Require(ReadWholeImage(image.Name(), CompressionKind::None) == static_cast<std::int64_t>(size),
                "a raw image reads back every byte");
  return 0;
}
