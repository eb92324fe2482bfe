/*
 * Trims its own by-value copy, so the caller's string stays unchanged.
 */
#include "path_text.h"

#include <boost/algorithm/string/trim.hpp>
#include <locale>

namespace velbrook::ui {

std::wstring TrimmedPath(std::wstring text) {
  boost::algorithm::trim(text, std::locale());
  return text;
}

}  // namespace velbrook::ui
