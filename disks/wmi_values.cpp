#include "wmi_values.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <locale>
#include <sstream>

#include "wmi_text_units.h"

namespace Wmi {
namespace {

// A text, or the reason there is none. Array elements need the reason without an
// exception, since an element without text must not end the conversion of the array.
struct Conversion {
  std::wstring Text;
  std::string Refusal;  // empty when Text is valid
};

Conversion Refused(std::string reason) { return {{}, std::move(reason)}; }

const char* UnsupportedTypeName(VarType type) {
  switch (type) {
    case Vt::Cy: return "VT_CY";
    case Vt::Date: return "VT_DATE";
    case Vt::Dispatch: return "VT_DISPATCH";
    case Vt::Error: return "VT_ERROR";
    case Vt::Variant: return "VT_VARIANT";
    case Vt::Unknown: return "VT_UNKNOWN";
    case Vt::HResult: return "VT_HRESULT";
    case Vt::Ptr: return "VT_PTR";
    case Vt::SafeArray: return "VT_SAFEARRAY";
    case Vt::CArray: return "VT_CARRAY";
    case Vt::UserDefined: return "VT_USERDEFINED";
    case Vt::LPStr: return "VT_LPSTR";
    case Vt::LPWStr: return "VT_LPWSTR";
    case Vt::Record: return "VT_RECORD";
    case Vt::IntPtr: return "VT_INT_PTR";
    case Vt::UIntPtr: return "VT_UINT_PTR";
    default: return nullptr;
  }
}

template <typename Number>
std::wstring NumberText(Number value) {
  std::wostringstream text;
  // The global locale could add digit grouping; property texts must not depend on it.
  text.imbue(std::locale::classic());
  text << value;
  return text.str();
}

// Exact digits of the 96-bit magnitude, with the decimal point `Scale` places from the right.
std::wstring DecimalText(const DecimalNumber& number) {
  std::array<std::uint32_t, 3> limbs = {number.High, static_cast<std::uint32_t>(number.Low >> 32),
                                        static_cast<std::uint32_t>(number.Low)};
  std::wstring digits;
  while (std::any_of(limbs.begin(), limbs.end(), [](std::uint32_t limb) { return limb != 0; })) {
    std::uint64_t remainder = 0;
    for (std::uint32_t& limb : limbs) {
      const std::uint64_t current = (remainder << 32) | limb;
      limb = static_cast<std::uint32_t>(current / 10);
      remainder = current % 10;
    }
    digits.push_back(static_cast<wchar_t>(L'0' + remainder));
  }
  const bool isZero = digits.empty();
  if (digits.size() <= number.Scale) digits.append(number.Scale + 1 - digits.size(), L'0');
  std::reverse(digits.begin(), digits.end());
  if (number.Scale > 0) digits.insert(digits.size() - number.Scale, 1, L'.');
  if (number.Negative && !isZero) digits.insert(0, 1, L'-');
  return digits;
}

Conversion Convert(const Variant& value);

std::wstring ArrayText(const Variant& array) {
  const auto elementType = static_cast<VarType>(array.Type & ~(Vt::Array | Vt::ByRef));
  std::wstring text = L"[";
  for (std::size_t i = 0; i < array.Elements.size(); ++i) {
    if (i > 0) text += L',';
    // A typed array holds values of its element type; only an array of VT_VARIANT holds
    // values that carry their own types.
    Variant element = array.Elements[i];
    if (elementType != Vt::Variant) element.Type = elementType;
    text += Convert(element).Text;
  }
  text += L']';
  return text;
}

Conversion Convert(const Variant& value) {
  const std::uint64_t bits = value.Bits;
  switch (value.Type) {
    case Vt::Empty:
    case Vt::Void: return {};
    case Vt::Null: return {L"NULL", {}};
    // A signed byte is a number like every other integer: writing it as a character would
    // show 65 as "A" and put a NUL into the text for 0.
    case Vt::I1: return {NumberText(static_cast<int>(static_cast<std::int8_t>(bits))), {}};
    case Vt::I2: return {NumberText(static_cast<std::int16_t>(bits)), {}};
    case Vt::I4:
    case Vt::Int: return {NumberText(static_cast<std::int32_t>(bits)), {}};
    case Vt::I8: return {NumberText(static_cast<std::int64_t>(bits)), {}};
    case Vt::UI1: return {NumberText(static_cast<unsigned>(static_cast<std::uint8_t>(bits))), {}};
    case Vt::UI2: return {NumberText(static_cast<std::uint16_t>(bits)), {}};
    case Vt::UI4:
    case Vt::UInt: return {NumberText(static_cast<std::uint32_t>(bits)), {}};
    case Vt::UI8: return {NumberText(bits), {}};
    case Vt::R4: return {NumberText(static_cast<double>(static_cast<float>(value.Real))), {}};
    case Vt::R8: return {NumberText(value.Real), {}};
    case Vt::BStr: {
      if (!value.Text) return {};
      return {value.Text->substr(0, value.Text->find(L'\0')), {}};
    }
    // The platform's boolean is 16 bits wide; true is usually -1 but any non-zero is true.
    case Vt::Bool: return {static_cast<std::int16_t>(bits) == 0 ? L"false" : L"true", {}};
    case Vt::Decimal: return {DecimalText(value.Decimal), {}};
    default: break;
  }
  if (const char* name = UnsupportedTypeName(value.Type)) {
    return Refused(std::string("Data type not yet supported: ") + name);
  }
  if (value.Type & Vt::Array) return {ArrayText(value), {}};
  if (value.Type & Vt::ByRef) return {};
  return Refused("Unknown data type");
}

}  // namespace

std::wstring VariantToText(const Variant& value) {
  Conversion conversion = Convert(value);
  if (!conversion.Refusal.empty()) throw WmiException{std::move(conversion.Refusal), value.Type};
  return std::move(conversion.Text);
}

std::wstring ConvertPropertyValue(std::wstring_view name, const Variant& value) {
  try {
    return VariantToText(value);
  } catch (const WmiException& refusal) {
    throw WmiException{"Can't convert parameter: " + NarrowUnits(name) + ": " + refusal.Message, refusal.Code};
  }
}

}  // namespace Wmi
