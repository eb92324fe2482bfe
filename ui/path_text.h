#pragma once
// How a path typed into one of the path boxes is read.

#include <string>

namespace velbrook::ui {

// The text without white space at either end, as the default locale classifies it. Blanks
// inside the text are kept: file names may contain them.
[[nodiscard]] std::wstring TrimmedPath(std::wstring text);

}  // namespace velbrook::ui
