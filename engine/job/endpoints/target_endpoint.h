#pragma once
// Where a job's bytes go: a disk (disk_target.h), an image file created beside its final name,
// or a pipe or device written as it is (stream_targets.h). The copy worker's writing side calls
// it; the endpoint owns its handles, files and compressor and releases them.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/base/system_error.h"
#include "engine/job/verification.h"
#include "engine/job/written_blocks.h"

namespace velbrook {

// What a write moved: Written bytes, and Error when the block did not reach the target in full.
struct BlockWrite {
  std::int64_t Written = 0;
  SystemError Error;
};

// What getting ready to write found: Error at Offset when the target could not be prepared.
struct TargetPreparation {
  std::int64_t Offset = 0;
  SystemError Error;
};

// How the target was closed: Error when it could not be completed (a failed flush, a compressor
// that could not end its stream); Stopped when a stop gave the stream's end up, which cuts it.
struct TargetClosing {
  SystemError Error;
  bool Stopped = false;
};

class TargetEndpoint {
 public:
  TargetEndpoint() = default;
  TargetEndpoint(const TargetEndpoint&) = delete;
  TargetEndpoint& operator=(const TargetEndpoint&) = delete;
  virtual ~TargetEndpoint() = default;

  // Before the first block is written (a used disk loses its old partition tables here).
  [[nodiscard]] virtual TargetPreparation Prepare() { return {}; }
  // Whether the first block is held back and written last, once every other block is there: a
  // disk, so that a job that ends early leaves no partition table behind.
  [[nodiscard]] virtual bool FirstBlockLast() const { return false; }
  [[nodiscard]] virtual BlockWrite WriteAt(std::int64_t offset, const std::byte* data, std::int64_t count) = 0;
  // Everything written so far reaches the device.
  [[nodiscard]] virtual SystemError Flush() { return {}; }

  // Reading back what was written: a disk is read through its open handle, once flushed; an
  // image only once its stream is whole and closed.
  [[nodiscard]] virtual bool ReadsBackWhileOpen() const = 0;
  [[nodiscard]] virtual VerifyResult ReadBack(const WrittenBlocks& written, VerifyProgress& progress,
                                              const std::atomic<bool>& stop) = 0;

  // Ends the target. With `complete` a compressor ends its stream and an image file reaches its
  // disk before it may take its final name; otherwise the stream is left cut. Closing twice
  // does nothing.
  [[nodiscard]] virtual TargetClosing Close(bool complete) = 0;
  // A start that failed after the target was opened: releases it, leaving nothing it created.
  virtual void Abandon() = 0;

  // The file that holds what was written, where it can be read again; empty for a disk, a
  // pipe or a device.
  [[nodiscard]] virtual std::wstring WrittenFile() const { return {}; }
  // A stop that came after the stream was given its end: the end is cut off again, so that
  // the image reads as incomplete as any stopped job's.
  virtual void CutOffEnd() {}
};

}  // namespace velbrook
