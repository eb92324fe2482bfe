#pragma once
// The one shape of a failure that needs words: what failed, said for the user, and the
// system's reason when there is one. A function that can fail this way returns a Failure
// (empty when it succeeded) or a result that holds one; a failure that needs no words is a
// bare SystemError.

#include <string>
#include <utility>

#include "engine/base/system_error.h"

namespace velbrook {

struct Failure {
  std::wstring Text;  // "Could not open source image"; empty together with Error: no failure
  SystemError Error;  // the system's reason, when there is one

  Failure() = default;
  explicit Failure(std::wstring text, SystemError error = {}) : Text(std::move(text)), Error(error) {}

  [[nodiscard]] bool Failed() const { return !Text.empty() || Error.Failed(); }
  explicit operator bool() const { return Failed(); }
  // The text, and the system's reason on a line of its own.
  [[nodiscard]] std::wstring Message() const {
    if (!Error.Failed()) return Text;
    return Text.empty() ? SystemErrorText(Error) : Text + L"\n" + SystemErrorText(Error);
  }
};

}  // namespace velbrook
