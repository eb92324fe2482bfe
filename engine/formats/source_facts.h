#pragma once
// What a compressed source file tells about itself before it is decoded: the size of the disk
// it holds, where the form states it, and whether this program can decode it within its
// memory bound. Read at the start, from the file's head and tail, without decoding the data.

#include <cstdint>
#include <string>

#include "engine/formats/compression_kind.h"
#include "engine/base/system_error.h"
#include "engine/formats/image_form.h"

namespace velbrook {

struct FormProbe {
  ImageForm Form = ImageForm::Raw;
  SystemError Error;  // when the file could not be read
};

// The form of the file's content (its first bytes).
[[nodiscard]] FormProbe ProbeImageForm(const std::wstring& path);

struct SourceFacts {
  std::int64_t StatedSize = -1;   // the disk's size as the form states it (xz index, zstd frame sizes)
  std::int64_t SizeAtLeast = -1;  // a size the disk reaches at least (a gzip trailer's, modulo 2^32)
  std::wstring Refusal;           // non-empty: why this program will not decode the file
};

// Facts of a file compressed as `kind`. A file whose first bytes do not begin that form is
// refused (an empty one is not). Anything else that cannot be read or is not as expected
// leaves the size unknown: decoding will find and report real damage.
[[nodiscard]] SourceFacts InspectCompressedSource(const std::wstring& path, CompressionKind kind);

}  // namespace velbrook
