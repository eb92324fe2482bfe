#pragma once
// Conversion between the program's wide texts and the bytes the operating system takes.
// Wide texts are UTF-32 on Linux and UTF-16 on Windows.
//
// Linux file names are byte strings that are usually, but not always, UTF-8. A byte that is
// not part of valid UTF-8 is carried through the wide text as U+DC80 + byte (the lone-surrogate
// escape), so every name the user can pass in comes back out to the system unchanged.

#include <filesystem>
#include <string>
#include <string_view>

#include "engine/base/system_error.h"  // SystemErrorText, which most users of these conversions need

namespace velbrook {

// Decodes UTF-8; invalid bytes become U+DC80..U+DCFF.
[[nodiscard]] std::wstring WideFromUtf8(std::string_view bytes);

// Encodes as UTF-8; U+DC80..U+DCFF become the raw byte they stand for.
[[nodiscard]] std::string Utf8FromWide(std::wstring_view text);

// The file system path that a program text names: on Linux its UTF-8 bytes (escaped bytes
// restored), on Windows the wide text itself, so that no name is squeezed through a code page.
[[nodiscard]] inline std::filesystem::path NativePath(std::wstring_view text) {
#ifdef _WIN32
  return std::filesystem::path(std::wstring(text));
#else
  return std::filesystem::path(Utf8FromWide(text));
#endif
}

// The program text of a file system path: NativePath read backwards.
[[nodiscard]] inline std::wstring WideFromNative(const std::filesystem::path& path) {
#ifdef _WIN32
  return path.wstring();
#else
  return WideFromUtf8(path.string());
#endif
}

}  // namespace velbrook
