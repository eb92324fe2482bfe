#pragma once
// Opening an image endpoint's stream chain: its buffer sizes, turning a filter that cannot be
// made into words, and closing a chain.

#include <cerrno>
#include <exception>
#include <ios>
#include <string>

#include "engine/base/system_error.h"
#include "engine/base/text_encoding.h"

namespace velbrook {

// Buffer sizes of a chain. The stream library's defaults would hand a (de)compressor 128 bytes
// per call (the chain's buffer in front of a filter) and move 4 KiB at a time between a filter
// and the file; in pieces of 64 KiB the cost per call vanishes against the work on the data,
// as it does with larger ones, and a chain holds no more than three such buffers next to the
// job's 1 MiB block. The bytes written do not depend on these sizes.
inline constexpr std::streamsize FilterInputBufferSize = 65536;  // the chain's, in front of the (de)compressor
inline constexpr std::streamsize FilterOwnBufferSize = 65536;    // the (de)compressor's own
inline constexpr std::streamsize FileBufferSize = 65536;         // the chain's, in front of the file

// Runs `push`; a filter that cannot be created (its library's initialisation ran out of
// memory) is reported as text instead of leaving the start with an exception.
template <typename Push>
[[nodiscard]] std::wstring TryPush(Push push) {
  try {
    push();
    return {};
  } catch (const std::exception& e) {
    return WideFromUtf8(e.what());
  }
}

// Closes every link of a chain and removes them; the result is the errno of a close that
// failed, else none. A failed close leaves the links in place: the second reset finds the
// chain already closed and only removes them.
template <typename Chain>
[[nodiscard]] SystemError ResetChain(Chain& chain) {
  try {
    errno = 0;
    chain.reset();
    return {};
  } catch (...) {
    const int error = errno != 0 ? errno : EIO;
    try {
      chain.reset();
    } catch (...) {
    }
    return error;
  }
}

}  // namespace velbrook
