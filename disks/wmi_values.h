#pragma once
// The text form of property values: the rules every provider of the query layer follows,
// so that clients read the same texts whichever system delivered the values.

#include <string>
#include <string_view>

#include "wmi_exception.h"
#include "wmi_variant.h"

namespace Wmi {

// The text of a value, written without grouping or fill in the classic locale:
//   VT_EMPTY, VT_VOID: ""              VT_NULL: "NULL"
//   VT_I1, VT_I2, VT_I4, VT_INT, VT_I8: signed decimal
//   VT_UI1, VT_UI2, VT_UI4, VT_UINT, VT_UI8: unsigned decimal
//   VT_R4 (widened to double), VT_R8: general format, 6 significant digits ("%g")
//   VT_BSTR: the characters up to the first NUL; a null string gives ""
//   VT_BOOL: "false" for 0, "true" for any other value
//   VT_DECIMAL: the exact decimal number, e.g. "-12.50"
//   Vt::Array set: "[" elements "," separated "]"; an element is written by these rules, and
//     one that has no text is left empty, so an array is never refused
//   else Vt::ByRef set: ""
// Throws WmiException with Code = the whole type code for the types that have no text:
//   "Data type not yet supported: VT_CY" (and likewise VT_DATE, VT_DISPATCH, VT_ERROR,
//   VT_VARIANT, VT_UNKNOWN, VT_HRESULT, VT_PTR, VT_SAFEARRAY, VT_CARRAY, VT_USERDEFINED,
//   VT_LPSTR, VT_LPWSTR, VT_RECORD, VT_INT_PTR, VT_UINT_PTR), and "Unknown data type" for a
//   code that names no type.
[[nodiscard]] std::wstring VariantToText(const Variant& value);

// VariantToText for the property `name`; a refusal is rethrown with the property named:
// "Can't convert parameter: <name>: <reason>", Code unchanged.
[[nodiscard]] std::wstring ConvertPropertyValue(std::wstring_view name, const Variant& value);

}  // namespace Wmi
