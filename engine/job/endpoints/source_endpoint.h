#pragma once
// Where a job's bytes come from: a disk (disk_source.h) or an image file, decoded as its form
// asks (image_file_source.h). The copy worker's reading thread asks for one block after the
// other, in order; the endpoint owns its handles, files and decoders and releases them.

#include <cstddef>
#include <cstdint>

#include "engine/job/job_end.h"

namespace velbrook {

// What one read gave: Count bytes at the start of the buffer (zeros for an unreadable disk
// block, with Unreadable set). End, when set, says why the source ended: after these bytes, or
// at once when Count is 0.
struct SourceBlock {
  std::int64_t Count = 0;
  bool Unreadable = false;
  JobEnd End;
};

class SourceEndpoint {
 public:
  SourceEndpoint() = default;
  SourceEndpoint(const SourceEndpoint&) = delete;
  SourceEndpoint& operator=(const SourceEndpoint&) = delete;
  virtual ~SourceEndpoint() = default;

  // Fills `buffer` with up to `capacity` source bytes from `position`, where the previous read
  // ended. The buffer is not cleared first: only the Count bytes delivered count.
  [[nodiscard]] virtual SourceBlock ReadAt(std::int64_t position, std::byte* buffer, std::size_t capacity) = 0;
  // Releases what the source holds; nothing is read after it. Closing twice does nothing.
  virtual void Close() = 0;
};

}  // namespace velbrook
