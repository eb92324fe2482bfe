#pragma once
// The fixed conversions between the query layer's narrow texts (names asked for, values
// handed out) and the wide texts its table holds.
//
// They work unit by unit, without any character encoding: exact for ASCII, which every name
// in use is; anything else is narrowed to its low byte. Each wide unit is treated as a
// 16-bit unit, as the platform's texts are.

#include <string>
#include <string_view>

namespace Wmi {

// Each char becomes one unit, sign-extended to 16 bits: bytes above 127 become
// U+FF80 to U+FFFF.
[[nodiscard]] std::wstring WidenName(std::string_view narrow);

// Each unit becomes one char holding its low 8 bits (U+0141 becomes 0x41, "A").
[[nodiscard]] std::string NarrowUnits(std::wstring_view wide);

// A to Z become a to z; every other unit stays.
[[nodiscard]] std::wstring LowerCaseUnits(std::wstring_view wide);

}  // namespace Wmi
