/*
 * Tells an image's form from its leading bytes and converts between forms, decompressor kinds and
 * log names. DetectImageForm asks BeginsCompressedData about one kind after another, then looks
 * for a zip signature, and tries zlib last, where a matching header must also survive a trial
 * inflate. Magic bytes and names come from the entries FormOfKind returns, and nothing is kept
 * between calls.
 */
#include "engine/formats/image_form.h"

#include <zlib.h>

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "engine/formats/compression_forms.h"

namespace velbrook {
namespace {

// The size test must come first: std::equal reads as many bytes of head as magic holds.
bool StartsWith(const unsigned char* head, std::size_t size, std::initializer_list<unsigned char> magic) {
  if (size < magic.size()) return false;
  return std::equal(magic.begin(), magic.end(), head);
}

bool StartsWith(const unsigned char* head, std::size_t size, std::string_view magic) {
  if (size < magic.size()) return false;
  // Where char is signed, a magic byte of 0xfd is -3 and would never equal the 253 in head without
  // the cast.
  return std::equal(magic.begin(), magic.end(), head,
                    [](char m, unsigned char b) { return static_cast<unsigned char>(m) == b; });
}

// Deflate data that inflates for a few KiB without an error is not chance.
bool InflatesCleanly(const unsigned char* head, std::size_t size) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  std::vector<unsigned char> out(65536);
  stream.next_in = const_cast<unsigned char*>(head);
  stream.avail_in = static_cast<uInt>(size);
  int result = Z_OK;
  // Running out of input with Z_OK counts as success, since head is usually cut off mid-stream.
  // Each round overwrites out: inflate keeps its own window for back references.
  while (result == Z_OK && stream.avail_in > 0) {
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    result = inflate(&stream, Z_NO_FLUSH);
  }
  inflateEnd(&stream);
  return result == Z_OK || result == Z_STREAM_END || result == Z_BUF_ERROR;
}

}  // namespace

bool BeginsCompressedData(CompressionKind kind, const unsigned char* b, std::size_t size) {
  const CompressionForm* form = FormOfKind(kind);
  if (!form) return false;
  switch (kind) {
    // 0x78 0x9c passes: low nibble 8, high nibble 7, bit 0x20 clear, and 120 * 256 + 156 = 30876 =
    // 31 * 996.
    case CompressionKind::Zlib:
      // Deflate, a window of at most 32 KiB, no preset dictionary, a valid header check.
      return size >= 2 && (b[0] & 0x0f) == 8 && (b[0] >> 4) <= 7 && (b[1] & 0x20) == 0 && (b[0] * 256 + b[1]) % 31 == 0;
    // StartsWith also accepts a head that ends right after the magic, so the size is tested again
    // before the digit is read.
    case CompressionKind::Bzip2:
      // The level digit follows the fixed bytes.
      return StartsWith(b, size, form->Magic) && size > form->Magic.size() && b[form->Magic.size()] >= '1' &&
             b[form->Magic.size()] <= '9';
    // The mask lets the first byte be anything from 0x50 to 0x5f.
    case CompressionKind::Zstd:
      // A skippable frame (some tools put metadata there) belongs to a zstd file too.
      return StartsWith(b, size, form->Magic) ||
             (size >= 4 && (b[0] & 0xf0) == 0x50 && b[1] == 0x2a && b[2] == 0x4d && b[3] == 0x18);
    default: return StartsWith(b, size, form->Magic);
  }
}

ImageForm DetectImageForm(const unsigned char* head, std::size_t size) {
  if (BeginsCompressedData(CompressionKind::Gzip, head, size)) return ImageForm::Gzip;
  if (BeginsCompressedData(CompressionKind::Bzip2, head, size)) return ImageForm::Bzip2;
  if (BeginsCompressedData(CompressionKind::Xz, head, size)) return ImageForm::Xz;
  if (BeginsCompressedData(CompressionKind::Zstd, head, size)) return ImageForm::Zstd;
  // The second signature is the end record, with which an archive without entries begins.
  if (StartsWith(head, size, {'P', 'K', 0x03, 0x04}) || StartsWith(head, size, {'P', 'K', 0x05, 0x06})) {
    return ImageForm::Zip;
  }
  // A zlib header alone is one chance in a few thousand for arbitrary bytes.
  if (BeginsCompressedData(CompressionKind::Zlib, head, size) && InflatesCleanly(head, size)) return ImageForm::Zlib;
  return ImageForm::Raw;
}

std::wstring ImageFormName(ImageForm form) {
  // Zip is answered first because DecompressorOfForm gives None for it as for Raw, which would
  // name it "raw".
  if (form == ImageForm::Zip) return L"zip";
  const CompressionForm* compressed = FormOfKind(DecompressorOfForm(form));
  if (!compressed) return L"raw";
  const std::string_view name = compressed->LowerName;
  return std::wstring(name.begin(), name.end());
}

CompressionKind DecompressorOfForm(ImageForm form) {
  switch (form) {
    case ImageForm::Gzip: return CompressionKind::Gzip;
    case ImageForm::Bzip2: return CompressionKind::Bzip2;
    case ImageForm::Zlib: return CompressionKind::Zlib;
    case ImageForm::Xz: return CompressionKind::Xz;
    case ImageForm::Zstd: return CompressionKind::Zstd;
    case ImageForm::Raw:
    case ImageForm::Zip: break;
  }
  return CompressionKind::None;
}

// Undoes DecompressorOfForm for every form but Zip, which comes back as Raw by way of None.
ImageForm FormOfCompression(CompressionKind kind) {
  switch (kind) {
    case CompressionKind::Gzip: return ImageForm::Gzip;
    case CompressionKind::Bzip2: return ImageForm::Bzip2;
    case CompressionKind::Zlib: return ImageForm::Zlib;
    case CompressionKind::Xz: return ImageForm::Xz;
    case CompressionKind::Zstd: return ImageForm::Zstd;
    case CompressionKind::None: break;
  }
  return ImageForm::Raw;
}

}  // namespace velbrook
