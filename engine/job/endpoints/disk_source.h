#pragma once
// A disk read as a source: block by block through its open handle, an unreadable block as
// zeros, and an end of its own when the disk goes away.

#include "engine/job/endpoints/source_endpoint.h"
#include "engine/system/raw_disk.h"

namespace velbrook {

class DiskSource final : public SourceEndpoint {
 public:
  // Takes over `handle`, opened for reading; `size` is the disk's as measured at the start.
  DiskSource(DiskHandle handle, std::int64_t size) : Handle(handle), Size(size) {}
  ~DiskSource() override { Close(); }

  [[nodiscard]] SourceBlock ReadAt(std::int64_t position, std::byte* buffer, std::size_t capacity) override;
  void Close() override { (void)CloseDisk(Handle); }  // nothing was written to it

 private:
  DiskHandle Handle;
  std::int64_t Size;
};

}  // namespace velbrook
