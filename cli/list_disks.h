#pragma once

namespace velbrook {

// Prints the disks as the "Select Disk" list orders them, one per line: the path to give as
// SOURCE or TARGET, the model, the size in bytes and the device node, tab-separated.
// Returns the exit status.
[[nodiscard]] int ListDisksToConsole();

}  // namespace velbrook
