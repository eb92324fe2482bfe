#include "engine/job/endpoints/disk_source.h"

#include <cerrno>
#include <cstring>

namespace velbrook {

SourceBlock DiskSource::ReadAt(std::int64_t position, std::byte* buffer, std::size_t capacity) {
  SourceBlock block;
  const std::int64_t remaining = Size - position;
  if (remaining <= 0) {
    block.End = {JobEndReason::Completed, position, 0};
    return block;
  }
  const auto n = static_cast<std::size_t>(remaining >= static_cast<std::int64_t>(capacity) ? capacity : remaining);
  const DiskIoResult r = ReadDiskAt(Handle, position, buffer, n);
  // A disk that is gone fails every read, or reads as empty, from here on: the job ends rather
  // than writing zeros for the rest of it. The block that failed is not written.
  if ((r.Failed() || r.Count == 0) && (DiskGoneError(r.Error) || !DiskStillPresent(Handle))) {
    block.End = {JobEndReason::SourceRemoved, position, r.Error};
    return block;
  }
  if (r.Failed()) {
    // An unreadable block becomes zeros and the copy goes on.
    std::memset(buffer, 0, n);
    block.Count = static_cast<std::int64_t>(n);
    block.Unreadable = true;
    return block;
  }
  if (r.Count == 0) block.End = {JobEndReason::SourceEndedEarly, position, 0};
  block.Count = r.Count;
  return block;
}

}  // namespace velbrook
