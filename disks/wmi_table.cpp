/*
 * Keeps a query's results as rows of name-to-text maps and finds single values in them again.
 * Storing and searching both pass the name through LowerCaseUnits, so the two must keep using the
 * same folding or stored values would no longer be found. The two public lookups share one search
 * and differ only in how they narrow the text.
 */
#include "wmi_table.h"

#include <utility>

#include "engine/base/text_encoding.h"
#include "wmi_text_units.h"

namespace Wmi {

void StoreProperty(PropertyTable& table, std::size_t row, std::wstring_view name, std::wstring value) {
  if (table.size() <= row) table.resize(row + 1);
  table[row].insert_or_assign(LowerCaseUnits(name), std::move(value));
}

namespace {

// The result points into the table, so it must be used before the table is changed.
const std::wstring* FindProperty(const PropertyTable& table, std::size_t row, std::string_view name) {
  if (row >= table.size()) return nullptr;
  const PropertyMap& properties = table[row];
  const auto found = properties.find(LowerCaseUnits(WidenName(name)));
  return found == properties.end() ? nullptr : &found->second;
}

}  // namespace

bool LookupProperty(const PropertyTable& table, std::size_t row, std::string_view name, std::string& out) {
  const std::wstring* value = FindProperty(table, row, name);
  if (value == nullptr) return false;
  out = NarrowUnits(*value);
  return true;
}

bool LookupPropertyUtf8(const PropertyTable& table, std::size_t row, std::string_view name, std::string& out) {
  const std::wstring* value = FindProperty(table, row, name);
  if (value == nullptr) return false;
  out = velbrook::Utf8FromWide(*value);
  return true;
}

}  // namespace Wmi
