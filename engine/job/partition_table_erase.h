#pragma once
// A used disk loses its partition tables before a copy writes over it: otherwise a copy that
// ends early leaves the old table in the first sector, pointing at file systems that are half
// overwritten, and the disk passes for what it held before.

#include <cstdint>

#include "engine/system/raw_disk.h"

namespace velbrook {

// The room at each end of a disk where partition tables live: the first MiB holds an MBR, a GPT
// header and its entries; the last MiB the GPT's backup.
inline constexpr std::int64_t PartitionTableRoom = 1048576;

struct TableErasure {
  bool Erased = false;      // the first sector held something, and both ends are zeros now
  std::int64_t Offset = 0;  // where the read or write that failed was
  SystemError Error;        // set when the disk could not be checked or erased
};

// When the disk's first sector is not empty, writes zeros over its first and its last
// PartitionTableRoom (all of it on a disk smaller than that) and flushes them to the device.
// A disk whose first sector is empty is left as it is.
[[nodiscard]] TableErasure EraseOldPartitionTables(const DiskHandle& disk);

}  // namespace velbrook
