#pragma once

namespace velbrook {

// Prints the disks as the "Select Disk" list orders them, one per line: the path to give as
// SOURCE or TARGET, the model, the size in bytes, the device node, "removable" or "fixed",
// and the first mount point of a disk in use ("swap" for swap) or "-", tab-separated.
// Returns the exit status.
[[nodiscard]] int ListDisksToConsole();

}  // namespace velbrook
