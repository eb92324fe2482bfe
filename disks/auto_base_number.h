#pragma once
// Numbers in property texts, read the way C's strtol reads them with base 0, but saturating
// instead of wrapping.

#include <cstdint>
#include <string_view>

namespace velbrook {

// Optional leading white space and sign; then "0x"/"0X" selects base 16, a leading "0" base 8,
// anything else base 10. Reading stops at the first character that is no digit of the base;
// a text without digits ("", "NULL") gives 0. A value out of range gives the nearest limit of
// the type (for the unsigned type, a negative value gives 0 rather than wrapping around).
[[nodiscard]] std::int32_t ParseInt32AutoBase(std::string_view text);
[[nodiscard]] std::uint64_t ParseUInt64AutoBase(std::string_view text);

}  // namespace velbrook
