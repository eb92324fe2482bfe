#include "wmi_table.h"

#include <utility>

#include "wmi_text_units.h"

namespace Wmi {

void StoreProperty(PropertyTable& table, std::size_t row, std::wstring_view name, std::wstring value) {
  if (table.size() <= row) table.resize(row + 1);
  table[row].insert_or_assign(LowerCaseUnits(name), std::move(value));
}

bool LookupProperty(const PropertyTable& table, std::size_t row, std::string_view name, std::string& out) {
  if (row >= table.size()) return false;
  const PropertyMap& properties = table[row];
  const auto found = properties.find(LowerCaseUnits(WidenName(name)));
  if (found == properties.end()) return false;
  out = NarrowUnits(found->second);
  return true;
}

}  // namespace Wmi
