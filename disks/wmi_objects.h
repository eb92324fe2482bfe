#pragma once
// Objects as a provider delivers them, before their values are turned into text.

#include <string>
#include <vector>

#include "wmi_exception.h"
#include "wmi_table.h"
#include "wmi_variant.h"

namespace Wmi {

struct NamedValue {
  std::wstring Name;
  Variant Value;
};

// The properties of one object, in the order the provider gives them.
using ObjectProperties = std::vector<NamedValue>;

// Stores every property of every object into `table`, object i into row i, each value as the
// text the value rules give. A value without text stops the walk with the wrapped
// WmiException ("Can't convert parameter: ..."); the rows stored until then stay.
void StoreObjects(const std::vector<ObjectProperties>& objects, PropertyTable& table);

}  // namespace Wmi
