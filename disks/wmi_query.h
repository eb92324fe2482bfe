#pragma once
// Running a query: the one place where the query layer meets the system.

#include <cstdint>
#include <string>
#include <string_view>

#include "wmi_exception.h"
#include "wmi_table.h"

namespace Wmi {

inline constexpr std::string_view DiskDriveClass = "Win32_DiskDrive";
inline constexpr std::string_view DefaultSysfsRoot = "/sys";

// The platform's codes for a query that names a class nobody provides, or that is no query.
inline constexpr std::int32_t WbemInvalidClass = static_cast<std::int32_t>(0x80041010u);
inline constexpr std::int32_t WbemInvalidQuery = static_cast<std::int32_t>(0x80041017u);

// Runs `query` ("Select * From <class>", keywords and class name in any letter case) and
// stores every object of the result in `table`, which the caller passes empty: object i goes
// into row i, each property as its value text.
//
// On Linux the class Win32_DiskDrive is provided from `sysfsRoot` (see sysfs_disk_provider.h);
// on other systems the platform's query service answers and `sysfsRoot` is not used.
// Throws WmiException: "Error executing query: WBEM_E_INVALID_CLASS (...)" for any other
// class, "Error executing query: WBEM_E_INVALID_QUERY (...)" for any other query, and the
// provider's exceptions for a sysfs that cannot be read.
void QueryObjects(std::string_view query, PropertyTable& table, const std::string& sysfsRoot = std::string(DefaultSysfsRoot));

}  // namespace Wmi
