/*
 * Carries provider objects into the table as text, one property at a time.
 */
#include "wmi_objects.h"

#include "wmi_values.h"

namespace Wmi {

void StoreObjects(const std::vector<ObjectProperties>& objects, PropertyTable& table) {
  for (std::size_t row = 0; row < objects.size(); ++row) {
    for (const NamedValue& property : objects[row]) {
      // Conversion finishes before the store, so a throw can leave this row partly filled.
      StoreProperty(table, row, property.Name, ConvertPropertyValue(property.Name, property.Value));
    }
  }
}

}  // namespace Wmi
