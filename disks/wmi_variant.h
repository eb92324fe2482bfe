#pragma once
// A tagged value that stands in for the platform's VARIANT, so that the rules turning
// property values into text are built and tested the same way on every system.
//
// Like the platform type, the type code is taken whole: its low bits name the type and the
// flags Vt::Array and Vt::ByRef modify it; codes that name no type at all are representable,
// because the text rules must refuse them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Wmi {

using VarType = std::uint16_t;

// The type codes, numbered as the platform numbers them.
namespace Vt {
inline constexpr VarType Empty = 0;
inline constexpr VarType Null = 1;
inline constexpr VarType I2 = 2;
inline constexpr VarType I4 = 3;
inline constexpr VarType R4 = 4;
inline constexpr VarType R8 = 5;
inline constexpr VarType Cy = 6;
inline constexpr VarType Date = 7;
inline constexpr VarType BStr = 8;
inline constexpr VarType Dispatch = 9;
inline constexpr VarType Error = 10;
inline constexpr VarType Bool = 11;
inline constexpr VarType Variant = 12;
inline constexpr VarType Unknown = 13;
inline constexpr VarType Decimal = 14;
inline constexpr VarType I1 = 16;
inline constexpr VarType UI1 = 17;
inline constexpr VarType UI2 = 18;
inline constexpr VarType UI4 = 19;
inline constexpr VarType I8 = 20;
inline constexpr VarType UI8 = 21;
inline constexpr VarType Int = 22;
inline constexpr VarType UInt = 23;
inline constexpr VarType Void = 24;
inline constexpr VarType HResult = 25;
inline constexpr VarType Ptr = 26;
inline constexpr VarType SafeArray = 27;
inline constexpr VarType CArray = 28;
inline constexpr VarType UserDefined = 29;
inline constexpr VarType LPStr = 30;
inline constexpr VarType LPWStr = 31;
inline constexpr VarType Record = 36;
inline constexpr VarType IntPtr = 37;
inline constexpr VarType UIntPtr = 38;

inline constexpr VarType Array = 0x2000;
inline constexpr VarType ByRef = 0x4000;
}  // namespace Vt

// A 96-bit unsigned integer with a sign and a count of decimal places (0 to 28).
struct DecimalNumber {
  bool Negative = false;
  std::uint8_t Scale = 0;
  std::uint32_t High = 0;  // bits 64 to 95
  std::uint64_t Low = 0;   // bits 0 to 63
};

struct Variant {
  VarType Type = Vt::Empty;

  // Integers and booleans share one field and are read at the width of their type, as the
  // members of the platform's union are; a value built for one width therefore reads at
  // another exactly as it would there.
  std::uint64_t Bits = 0;
  double Real = 0.0;                // VT_R4 (read back as float) and VT_R8
  std::optional<std::wstring> Text; // VT_BSTR; no value is a null string
  DecimalNumber Decimal;            // VT_DECIMAL
  std::vector<Variant> Elements;    // Vt::Array: dimension 1, from lower to upper bound

  [[nodiscard]] static Variant OfType(VarType type);
  [[nodiscard]] static Variant Null();
  [[nodiscard]] static Variant SignedByte(std::int8_t value);  // VT_I1
  [[nodiscard]] static Variant Int16(std::int16_t value);
  [[nodiscard]] static Variant Int32(std::int32_t value);
  [[nodiscard]] static Variant Int64(std::int64_t value);
  [[nodiscard]] static Variant UInt8(std::uint8_t value);
  [[nodiscard]] static Variant UInt16(std::uint16_t value);
  [[nodiscard]] static Variant UInt32(std::uint32_t value);
  [[nodiscard]] static Variant UInt64(std::uint64_t value);
  [[nodiscard]] static Variant Float(float value);
  [[nodiscard]] static Variant Double(double value);
  [[nodiscard]] static Variant Bool(bool value);  // true is stored as the platform's -1
  [[nodiscard]] static Variant String(std::wstring value);
  [[nodiscard]] static Variant NullString();
  [[nodiscard]] static Variant DecimalValue(DecimalNumber value);
  [[nodiscard]] static Variant ArrayOf(VarType elementType, std::vector<Variant> elements);
};

}  // namespace Wmi
