/*
 * Turns property text into integers in two stages. One shared scan collects sign, magnitude and
 * overflow in 64 bits, and each public function then clamps that result to its own type. Nothing
 * reports an error, so a caller cannot tell a text without digits from a real 0.
 */
#include "auto_base_number.h"

#include <limits>

namespace velbrook {
namespace {

struct Magnitude {
  bool Negative = false;
  bool TooLarge = false;  // beyond 64 bits
  std::uint64_t Value = 0;
};

bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;  // no digit of any base
}

Magnitude ParseMagnitude(std::string_view text) {
  Magnitude result;
  std::size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) result.Negative = text[i++] == '-';

  unsigned base = 10;
  if (i < text.size() && text[i] == '0') {
    base = 8;
    // "0x" counts as a prefix only before a hex digit; otherwise the "0" is the number.
    if (i + 2 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') && DigitValue(text[i + 2]) < 16) {
      base = 16;
      i += 2;
    }
  }
  for (; i < text.size(); ++i) {
    const auto digit = static_cast<unsigned>(DigitValue(text[i]));
    if (digit >= base) break;
    // Checked before multiplying, so the product cannot wrap: in base 10, 1844674407370955161
    // still takes a 5 but not a 6. Later digits may still change Value after TooLarge is set, so
    // callers must test TooLarge first.
    if (result.Value > (std::numeric_limits<std::uint64_t>::max() - digit) / base) {
      result.TooLarge = true;
    } else {
      result.Value = result.Value * base + digit;
    }
  }
  return result;
}

}  // namespace

std::int32_t ParseInt32AutoBase(std::string_view text) {
  const Magnitude m = ParseMagnitude(text);
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  if (m.Negative) {
    // The negative side reaches one further: 2147483648 passes and is negated in 64 bits,
    // 2147483649 clamps.
    if (m.TooLarge || m.Value > max + 1) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(m.Value));
  }
  if (m.TooLarge || m.Value > max) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(m.Value);
}

std::uint64_t ParseUInt64AutoBase(std::string_view text) {
  const Magnitude m = ParseMagnitude(text);
  // Tested before TooLarge, so a huge negative number gives 0, not the maximum.
  if (m.Negative) return 0;
  if (m.TooLarge) return std::numeric_limits<std::uint64_t>::max();
  return m.Value;
}

}  // namespace velbrook
