// What a Windows disk holds (its volumes and their drive letters) is not looked up yet: a disk
// counts as unused, so no question names its partitions and the disk list greys nothing. The
// target's volumes are still locked and dismounted before it is written (raw_disk_windows.cpp),
// and a volume in use refuses that lock.
#include "engine/system/disk_use.h"

namespace velbrook {

DiskUse InspectDiskUse(const std::filesystem::path&, const DiskUseSources&) { return {}; }

std::filesystem::path DiskFolderOfNode(const std::string&, const std::string&) { return {}; }

}  // namespace velbrook
