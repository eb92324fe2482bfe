#include "engine/job/partition_table_erase.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/base/aligned_memory.h"

namespace velbrook {
namespace {

bool AllZeros(const std::byte* bytes, std::size_t count) {
  return std::all_of(bytes, bytes + count, [](std::byte b) { return b == std::byte{0}; });
}

}  // namespace

TableErasure EraseOldPartitionTables(const DiskHandle& disk) {
  std::byte sector[FirstSectorSize] = {};
  if (const DiskIoResult read = ReadFirstSector(disk, sector); read.Failed()) return {false, 0, read.Error};
  if (AllZeros(sector, FirstSectorSize)) return {};

  const DiskSizeResult size = QueryDiskSize(disk);
  if (size.Error.Failed()) return {false, 0, size.Error};
  // Page-aligned, as the disk layer may pass it to direct I/O.
  const AlignedBlock zeros = AllocateAligned(4096, static_cast<std::size_t>(PartitionTableRoom));
  if (!zeros) return {false, 0, ENOMEM};
  std::memset(zeros.get(), 0, static_cast<std::size_t>(PartitionTableRoom));

  // The first sector first: it is what makes the disk look partitioned.
  const std::int64_t headEnd = std::min(size.Size, PartitionTableRoom);
  const std::int64_t tailStart = std::max(headEnd, size.Size - PartitionTableRoom);
  const struct {
    std::int64_t Offset;
    std::int64_t Length;
  } ends[] = {{0, headEnd}, {tailStart, size.Size - tailStart}};
  for (const auto& end : ends) {
    if (end.Length <= 0) continue;
    const DiskIoResult write = WriteDiskAt(disk, end.Offset, zeros.get(), static_cast<std::size_t>(end.Length));
    if (write.Failed() || write.Count != end.Length) {
      return {false, end.Offset + write.Count, write.Failed() ? write.Error : SystemError(EIO)};
    }
  }
  // On the device before the copy begins: a job that ends later finds them gone in any case.
  if (const SystemError error = FlushDisk(disk)) return {false, 0, error};
  return {true, 0, {}};
}

}  // namespace velbrook
