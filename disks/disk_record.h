#pragma once
// The physical disks the system reports, one record each.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "wmi_query.h"
#include "wmi_table.h"

namespace velbrook {

// One Win32_DiskDrive object. Texts are the property texts in UTF-8; a property the object
// lacks leaves its field at the value below.
struct DiskRecord {
  std::string DeviceID;
  std::string InterfaceType;
  std::string MediaType;
  bool MediaLoaded = false;
  std::string Model;
  std::string SerialNumber;
  // Both 0 when the object lacks them: such a disk is still listed.
  std::int32_t Index = 0;
  std::uint64_t Size = 0;

  bool operator==(const DiskRecord&) const = default;
};

// Sets the record's fields from row `row` of `table`, each from the property of the same
// name; a missing property leaves its field as it was.
//   DeviceID, InterfaceType, MediaType, Model, SerialNumber: the text in UTF-8.
//   MediaLoaded: "true"/"1" set it, "false"/"0" clear it (ASCII letters in any case); any
//     other text leaves it.
//   Index, Size: read with automatic base and saturation (auto_base_number.h); "NULL" gives 0.
void FillDiskRecord(DiskRecord& record, const Wmi::PropertyTable& table, std::size_t row);

// Replaces `records` with one record per Win32_DiskDrive object, in the order the query
// delivers them. Throws Wmi::WmiException when the query fails; `records` is then unchanged.
void ListDisks(std::vector<DiskRecord>& records, const std::string& sysfsRoot = std::string(Wmi::DefaultSysfsRoot));

}  // namespace velbrook
