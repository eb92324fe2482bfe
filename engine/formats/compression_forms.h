#pragma once
// Every compression form an image can have, in one table: the name the program shows, the
// name typed on the console, the image extension, the leading bytes and the value the settings
// keep. Menus, options, path patterns, the log and the content probe all read it, so a form is
// spelled in one place.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/formats/compression_kind.h"

namespace velbrook {

struct CompressionForm {
  CompressionKind Kind;
  // The value the settings keep for this form (CompressionType); it never changes meaning.
  std::int32_t StoredValue;
  // "Gzip": the compression menu and the log's "Compress:" line.
  const wchar_t* Name;
  // "gzip": what --compress takes, and how the log names a source's form.
  const char* LowerName;
  // ".dsk.gz": the extension of an image written in this form.
  const wchar_t* Extension;
  // The fixed bytes a stream of this form begins with. Empty for zlib, whose two header bytes
  // are a check rather than fixed bytes; bzip2 follows its bytes with a level digit, and zstd
  // also begins with a skippable frame (see BeginsCompressedData).
  std::string_view Magic;
};

// In the order the compression menu lists them.
inline constexpr std::array<CompressionForm, 5> CompressionForms{{
    {CompressionKind::Gzip, 0, L"Gzip", "gzip", L".dsk.gz", std::string_view("\x1f\x8b", 2)},
    {CompressionKind::Bzip2, 1, L"Bzip2", "bzip2", L".dsk.bz2", std::string_view("BZh", 3)},
    {CompressionKind::Zlib, 2, L"Zlib", "zlib", L".dsk.zz", std::string_view()},
    {CompressionKind::Zstd, 4, L"Zstd", "zstd", L".dsk.zst", std::string_view("\x28\xb5\x2f\xfd", 4)},
    {CompressionKind::Xz, 5, L"Xz", "xz", L".dsk.xz", std::string_view("\xfd" "7zXZ\0", 6)},
}};

// The table's row for a kind; null for None, which is no form.
[[nodiscard]] constexpr const CompressionForm* FormOfKind(CompressionKind kind) {
  for (const CompressionForm& form : CompressionForms) {
    if (form.Kind == kind) return &form;
  }
  return nullptr;
}

// The form whose stored value this is; nothing for a value no form has (3 among them).
[[nodiscard]] constexpr std::optional<CompressionKind> KindOfStoredValue(std::int32_t value) {
  for (const CompressionForm& form : CompressionForms) {
    if (form.StoredValue == value) return form.Kind;
  }
  return std::nullopt;
}

// The form typed as "gzip", "bzip2", "zlib", "zstd" or "xz"; nothing for any other text.
[[nodiscard]] constexpr std::optional<CompressionKind> KindOfLowerName(std::string_view name) {
  for (const CompressionForm& form : CompressionForms) {
    if (name == form.LowerName) return form.Kind;
  }
  return std::nullopt;
}

}  // namespace velbrook
