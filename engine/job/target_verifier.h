#pragma once
// Reads a target back after the copy and compares every block with the hash recorded when it
// was written.

#include <atomic>
#include <string>

#include "engine/job/clone_job.h"
#include "engine/system/raw_disk.h"
#include "engine/job/verification.h"
#include "engine/job/written_blocks.h"

namespace velbrook {

// Reads every block of `written` back from the disk past the page cache (ReadDiskUncachedAt),
// so that a disk which lost, moved or altered data cannot pass on the strength of the pages it
// was written from. Counts progress into `progress`; ends with Stopped once `stop` is set.
[[nodiscard]] VerifyResult VerifyDiskTarget(const DiskHandle& disk, const WrittenBlocks& written,
                                            VerifyProgress& progress, const std::atomic<bool>& stop);

// Reads the image file at `path` back through the decompressor of `compression` (None: as it
// is) and compares it with `written`, which covers the image from offset 0 without gaps. An
// image that holds more or fewer bytes than were written differs. The file is read after it
// was closed; its bytes may come from the page cache, which holds what the file system has.
// `threads`: the decompressor's, as the job's compressor had.
[[nodiscard]] VerifyResult VerifyImageTarget(const std::wstring& path, CompressionKind compression, unsigned threads,
                                             const WrittenBlocks& written, VerifyProgress& progress,
                                             const std::atomic<bool>& stop);

}  // namespace velbrook
