#pragma once
// The result of a query: per object, its property names and value texts.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Wmi {

// Property name (lower-cased unit by unit) to value text.
using PropertyMap = std::map<std::wstring, std::wstring>;

// Row i holds the properties of the i-th object the query delivered, counting from 0.
using PropertyTable = std::vector<PropertyMap>;

// Stores `value` under `name` in row `row`, appending empty rows up to it first, so that row i
// always belongs to the i-th object even when an earlier object had no properties. The key is
// `name` lower-cased; an existing value under that key is replaced.
void StoreProperty(PropertyTable& table, std::size_t row, std::wstring_view name, std::wstring value);

// Looks `name` up in row `row`, in any letter case ("Model", "MODEL" and "model" are the same).
// When found: `out` receives the value narrowed to one byte per unit, and the result is true.
// Otherwise (no such row or property) the result is false and `out` is untouched.
[[nodiscard]] bool LookupProperty(const PropertyTable& table, std::size_t row, std::string_view name, std::string& out);

// The same lookup, but `out` receives the value encoded as UTF-8, so that texts outside ASCII
// (a model name with an accent) reach their reader whole.
[[nodiscard]] bool LookupPropertyUtf8(const PropertyTable& table, std::size_t row, std::string_view name,
                                      std::string& out);

}  // namespace Wmi
