#include "engine/job/endpoints/disk_target.h"

#include <cerrno>

#include "engine/job/partition_table_erase.h"
#include "engine/job/target_verifier.h"

namespace velbrook {

TargetPreparation DiskTarget::Prepare() {
  const TableErasure erased = EraseOldPartitionTables(Handle);
  FirstSectorChanged = FirstSectorChanged || erased.Erased;
  return {erased.Offset, erased.Error};
}

BlockWrite DiskTarget::WriteAt(std::int64_t offset, const std::byte* data, std::int64_t count) {
  const DiskIoResult r = WriteDiskAt(Handle, offset, data, static_cast<std::size_t>(count));
  if (offset == 0 && r.Count > 0) FirstSectorChanged = true;
  return {r.Count, r.Count == count ? SystemError() : (r.Error ? r.Error : SystemError(ENOSPC))};
}

VerifyResult DiskTarget::ReadBack(const WrittenBlocks& written, VerifyProgress& progress, const std::atomic<bool>& stop) {
  return VerifyDiskTarget(Handle, written, progress, stop);
}

// A disk whose first sector the job changed is flushed, and the system is told to read its
// partition table again: the new partitions appear now, and the old ones no longer stand for
// what was written over them. The system's refusal (a partition still held elsewhere) leaves the
// job as it ended. Closing flushes (again) and reports a failure of it.
TargetClosing DiskTarget::Close(bool /*complete*/) {
  if (FirstSectorChanged && Handle.Valid() && !FlushDisk(Handle)) (void)RereadPartitionTable(Handle);
  return {CloseDisk(Handle), false};
}

}  // namespace velbrook
