#include "disks/utf8_lossy.h"

#include <cstdint>

namespace velbrook {
namespace {

constexpr char32_t ReplacementCharacter = 0xFFFD;

void AppendCodePoint(std::wstring& text, char32_t codePoint) {
  if constexpr (sizeof(wchar_t) == 2) {
    if (codePoint > 0xFFFF) {
      codePoint -= 0x10000;
      text.push_back(static_cast<wchar_t>(0xD800 + (codePoint >> 10)));
      text.push_back(static_cast<wchar_t>(0xDC00 + (codePoint & 0x3FF)));
      return;
    }
  }
  text.push_back(static_cast<wchar_t>(codePoint));
}

// What a lead byte announces: the sequence length, its payload bits, and the range the first
// continuation byte must lie in (narrower than 80..BF where that excludes overlong forms,
// surrogates and values above U+10FFFF).
struct LeadByte {
  int Length = 0;  // 0: the byte cannot start a sequence
  char32_t Bits = 0;
  unsigned char FirstLow = 0x80;
  unsigned char FirstHigh = 0xBF;
};

LeadByte ClassifyLead(unsigned char byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return {2, static_cast<char32_t>(byte & 0x1F)};
  if (byte >= 0xE0 && byte <= 0xEF) {
    LeadByte lead{3, static_cast<char32_t>(byte & 0x0F)};
    if (byte == 0xE0) lead.FirstLow = 0xA0;
    if (byte == 0xED) lead.FirstHigh = 0x9F;
    return lead;
  }
  if (byte >= 0xF0 && byte <= 0xF4) {
    LeadByte lead{4, static_cast<char32_t>(byte & 0x07)};
    if (byte == 0xF0) lead.FirstLow = 0x90;
    if (byte == 0xF4) lead.FirstHigh = 0x8F;
    return lead;
  }
  return {};
}

}  // namespace

std::wstring DecodeUtf8Lossy(std::string_view bytes) {
  std::wstring text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x80) {
      text.push_back(static_cast<wchar_t>(byte));
      ++i;
      continue;
    }
    const LeadByte lead = ClassifyLead(byte);
    if (lead.Length == 0) {
      AppendCodePoint(text, ReplacementCharacter);
      ++i;
      continue;
    }
    char32_t codePoint = lead.Bits;
    std::size_t next = i + 1;
    bool complete = true;
    for (int k = 1; k < lead.Length; ++k, ++next) {
      const unsigned char low = k == 1 ? lead.FirstLow : 0x80;
      const unsigned char high = k == 1 ? lead.FirstHigh : 0xBF;
      if (next >= bytes.size() || static_cast<unsigned char>(bytes[next]) < low ||
          static_cast<unsigned char>(bytes[next]) > high) {
        complete = false;
        break;
      }
      codePoint = (codePoint << 6) | (static_cast<unsigned char>(bytes[next]) & 0x3F);
    }
    // An incomplete sequence is replaced as a whole; the byte that broke it starts afresh,
    // since it may begin a valid character of its own.
    AppendCodePoint(text, complete ? codePoint : ReplacementCharacter);
    i = next;
  }
  return text;
}

}  // namespace velbrook
