// Windows numbers its disks itself (\\.\PhysicalDriveN): the disk list takes the numbers from
// the system's query service, and there is no kernel device tree to number them from.
#include "engine/system/disk_numbering.h"

namespace velbrook {

std::vector<NumberedDisk> NumberDisks(const std::string&) { return {}; }

}  // namespace velbrook
