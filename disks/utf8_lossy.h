#pragma once
// UTF-8 that may be broken, turned into text a person can read.

#include <string>
#include <string_view>

namespace velbrook {

// Decodes UTF-8. Every byte sequence that is not valid UTF-8 (a stray continuation byte, a
// truncated or overlong sequence, a surrogate, a value above U+10FFFF) becomes one U+FFFD
// per maximal invalid part, so the readable rest of the text survives.
[[nodiscard]] std::wstring DecodeUtf8Lossy(std::string_view bytes);

}  // namespace velbrook
