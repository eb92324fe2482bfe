// Linux has no query service: the classes the program asks for are provided from sysfs.
#include <sstream>
#include <vector>

#include "sysfs_disk_provider.h"
#include "wmi_objects.h"
#include "wmi_query.h"
#include "wmi_text_units.h"

namespace Wmi {
namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && LowerCaseUnits(WidenName(a)) == LowerCaseUnits(WidenName(b));
}

// The class of "Select * From <class>"; throws for anything else, which no caller sends.
std::string ClassOfQuery(std::string_view query) {
  std::istringstream words{std::string(query)};
  std::vector<std::string> tokens;
  for (std::string token; words >> token;) tokens.push_back(token);
  if (tokens.size() != 4 || !EqualsIgnoringCase(tokens[0], "select") || tokens[1] != "*" ||
      !EqualsIgnoringCase(tokens[2], "from")) {
    throw WmiException{"Error executing query: WBEM_E_INVALID_QUERY (only \"Select * From <class>\" is supported, not \"" +
                           std::string(query) + "\")",
                       WbemInvalidQuery};
  }
  return tokens[3];
}

}  // namespace

void QueryObjects(std::string_view query, PropertyTable& table, const std::string& sysfsRoot) {
  const std::string className = ClassOfQuery(query);
  if (!EqualsIgnoringCase(className, DiskDriveClass)) {
    throw WmiException{"Error executing query: WBEM_E_INVALID_CLASS (no class " + className + " on Linux; only " +
                           std::string(DiskDriveClass) + ")",
                       WbemInvalidClass};
  }
  StoreObjects(ReadDiskDrives(sysfsRoot), table);
}

}  // namespace Wmi
