/*
 * Builds tagged values: a factory sets the type code, fills the field that belongs to that type
 * and leaves the others at their defaults. Integers and booleans go through WithBits, while the
 * remaining types start from OfType.
 */
#include "wmi_variant.h"

#include <utility>

namespace Wmi {
namespace {

Variant WithBits(VarType type, std::uint64_t bits) {
  Variant v = Variant::OfType(type);
  v.Bits = bits;
  return v;
}

// Two's complement, as the platform stores a signed member of its union.
std::uint64_t SignedBits(std::int64_t value) { return static_cast<std::uint64_t>(value); }

}  // namespace

Variant Variant::OfType(VarType type) {
  Variant v;
  v.Type = type;
  return v;
}

Variant Variant::Null() { return OfType(Vt::Null); }
// Signed values are sign-extended to all 64 bits: -2 is stored as 0xFFFFFFFFFFFFFFFE, whose low 8,
// 16 or 32 bits still read as -2.
Variant Variant::SignedByte(std::int8_t value) { return WithBits(Vt::I1, SignedBits(value)); }
Variant Variant::Int16(std::int16_t value) { return WithBits(Vt::I2, SignedBits(value)); }
Variant Variant::Int32(std::int32_t value) { return WithBits(Vt::I4, SignedBits(value)); }
Variant Variant::Int64(std::int64_t value) { return WithBits(Vt::I8, SignedBits(value)); }
// Unsigned values are zero-extended instead: 200 sets only the low byte, which a signed 8-bit read
// would show as -56.
Variant Variant::UInt8(std::uint8_t value) { return WithBits(Vt::UI1, value); }
Variant Variant::UInt16(std::uint16_t value) { return WithBits(Vt::UI2, value); }
Variant Variant::UInt32(std::uint32_t value) { return WithBits(Vt::UI4, value); }
Variant Variant::UInt64(std::uint64_t value) { return WithBits(Vt::UI8, value); }
Variant Variant::Bool(bool value) { return WithBits(Vt::Bool, value ? SignedBits(-1) : 0); }

Variant Variant::Float(float value) {
  Variant v = OfType(Vt::R4);
  // Widening to double is exact, so narrowing it again later gives back the same float.
  v.Real = value;
  return v;
}

Variant Variant::Double(double value) {
  Variant v = OfType(Vt::R8);
  v.Real = value;
  return v;
}

Variant Variant::String(std::wstring value) {
  Variant v = OfType(Vt::BStr);
  v.Text = std::move(value);
  return v;
}

Variant Variant::NullString() { return OfType(Vt::BStr); }

Variant Variant::DecimalValue(DecimalNumber value) {
  Variant v = OfType(Vt::Decimal);
  v.Decimal = value;
  return v;
}

Variant Variant::ArrayOf(VarType elementType, std::vector<Variant> elements) {
  // Flag and element type share one code: for elements of VT_I4 it is 0x2000 | 3 = 0x2003. The
  // elements keep the type codes they came with.
  Variant v = OfType(static_cast<VarType>(Vt::Array | elementType));
  v.Elements = std::move(elements);
  return v;
}

}  // namespace Wmi
