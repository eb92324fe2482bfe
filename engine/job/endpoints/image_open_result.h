#pragma once
// What opening an image endpoint found: whether its file opened, and whether its
// (de)compressor could be made.

#include <string>

#include "engine/base/system_error.h"

namespace velbrook {

struct ImageOpenResult {
  bool FileOpened = false;  // the file opened; the chain is assembled whenever the filter could be made
  SystemError Error;        // when the file did not open
  std::wstring FilterError; // why the (de)compressor could not be created (out of memory); empty if it was

  [[nodiscard]] bool Ok() const { return FileOpened && FilterError.empty(); }
};

}  // namespace velbrook
