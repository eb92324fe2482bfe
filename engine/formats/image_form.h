#pragma once
// Which form an image file's content has, told by its first bytes: for sources whose name is
// not one of the program's own image extensions (a download such as os.img.xz or os.zip).

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/formats/compression_kind.h"
#include "engine/base/system_error.h"

namespace velbrook {

enum class ImageForm { Raw, Gzip, Bzip2, Zlib, Xz, Zstd, Zip };

// How many leading bytes DetectImageForm wants to see; fewer are fine for a short file.
inline constexpr std::size_t ImageFormProbeSize = 4096;

// The form of a file that begins with `head` (the whole file when it is shorter). A zlib
// stream has only a two-byte header that a raw disk could begin with by chance, so zlib is
// only taken when the first bytes also inflate without error.
[[nodiscard]] ImageForm DetectImageForm(const unsigned char* head, std::size_t size);

// The most leading bytes BeginsCompressedData looks at.
inline constexpr std::size_t CompressedMagicSize = 6;

// Whether `bytes` begin data of the compressed form `kind`: a gzip member, a bzip2 stream, a
// zlib stream's header, an xz stream, a zstd frame or skippable frame. Too few bytes never do.
// None begins nothing.
[[nodiscard]] bool BeginsCompressedData(CompressionKind kind, const unsigned char* bytes, std::size_t size);

// "raw", "gzip", "bzip2", "zlib", "xz", "zstd", "zip": the names the log uses.
[[nodiscard]] std::wstring ImageFormName(ImageForm form);

// The decompressor a form needs; None for a raw image and for a zip archive (whose entry is
// read by the archive reader).
[[nodiscard]] CompressionKind DecompressorOfForm(ImageForm form);

// The form a decompressor reads: Raw for None.
[[nodiscard]] ImageForm FormOfCompression(CompressionKind kind);

}  // namespace velbrook
