#pragma once
// Conversion between the program's wide texts and the bytes the operating system takes.
//
// Linux file names are byte strings that are usually, but not always, UTF-8. A byte that is
// not part of valid UTF-8 is carried through the wide text as U+DC80 + byte (the lone-surrogate
// escape), so every name the user can pass in comes back out to the system unchanged.

#include <string>
#include <string_view>

namespace velbrook {

// Decodes UTF-8; invalid bytes become U+DC80..U+DCFF.
[[nodiscard]] std::wstring WideFromUtf8(std::string_view bytes);

// Encodes as UTF-8; U+DC80..U+DCFF become the raw byte they stand for.
[[nodiscard]] std::string Utf8FromWide(std::wstring_view text);

// The system's text for an errno value, e.g. "Permission denied".
[[nodiscard]] std::wstring SystemErrorText(int error);

}  // namespace velbrook
