// Windows has no disk service that opens a disk for a user: the program runs elevated
// instead, and its own open decides.
#include "engine/system/disk_service.h"

namespace velbrook {

ServiceOpenResult OpenDiskThroughService(const std::string&, DiskRole) { return {}; }

}  // namespace velbrook
