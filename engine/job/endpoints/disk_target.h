#pragma once
// A disk written as a target: exclusively open for the length of the job. A used disk loses its
// old partition tables before the copy, its first block comes last, it is read back through
// its handle past the cache, and once its first sector changed the system is told to read the
// new partition table.

#include "engine/job/endpoints/target_endpoint.h"
#include "engine/system/raw_disk.h"

namespace velbrook {

class DiskTarget final : public TargetEndpoint {
 public:
  // Takes over `handle`, opened for writing.
  explicit DiskTarget(DiskHandle handle) : Handle(handle) {}
  ~DiskTarget() override { (void)CloseDisk(Handle); }

  [[nodiscard]] TargetPreparation Prepare() override;
  [[nodiscard]] bool FirstBlockLast() const override { return true; }
  [[nodiscard]] BlockWrite WriteAt(std::int64_t offset, const std::byte* data, std::int64_t count) override;
  [[nodiscard]] SystemError Flush() override { return FlushDisk(Handle); }
  [[nodiscard]] bool ReadsBackWhileOpen() const override { return true; }
  [[nodiscard]] VerifyResult ReadBack(const WrittenBlocks& written, VerifyProgress& progress,
                                      const std::atomic<bool>& stop) override;
  [[nodiscard]] TargetClosing Close(bool complete) override;
  void Abandon() override { (void)CloseDisk(Handle); }  // nothing was written to it

 private:
  DiskHandle Handle;
  // The first sector is not what it was when the job began: old tables erased, or a new first
  // block written.
  bool FirstSectorChanged = false;
};

}  // namespace velbrook
