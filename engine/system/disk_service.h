#pragma once
// Disks opened for a user without root through the system's disk service (udisks2 over the
// system bus), which asks polkit whether the user may, and hands back a descriptor. The
// caller gives that descriptor every check of a descriptor it opened itself.

#include <string>

#include "engine/system/raw_disk.h"

namespace velbrook {

struct ServiceOpenResult {
  // False when no disk service answers on the system bus (none installed or no bus): the
  // caller keeps the outcome of its own open.
  bool Answered = false;
  int Fd = -1;          // the descriptor, close-on-exec; -1 when refused
  // A second descriptor of the same device for reading with direct I/O (O_DIRECT set), as
  // re-reads next to bad sectors and the read-back of a target need; -1 when not given.
  int DirectFd = -1;
  SystemError Error;    // the reason for a refusal: EACCES when polkit did not allow it
  std::wstring Reason;  // the service's own words for a refusal
};

// Asks the service for the block device at `node` (a /dev path): read-only for a source,
// read-write and exclusive for a target, and with it the direct reader. polkit may ask the user
// for a password first (its desktop or terminal agent), so this can take as long as the user
// does.
[[nodiscard]] ServiceOpenResult OpenDiskThroughService(const std::string& node, DiskRole role);

}  // namespace velbrook
