#include "engine/formats/image_form.h"

#include <zlib.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace velbrook {
namespace {

bool StartsWith(const unsigned char* head, std::size_t size, std::initializer_list<unsigned char> magic) {
  if (size < magic.size()) return false;
  return std::equal(magic.begin(), magic.end(), head);
}

// Deflate data that inflates for a few KiB without an error is not chance.
bool InflatesCleanly(const unsigned char* head, std::size_t size) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  std::vector<unsigned char> out(65536);
  stream.next_in = const_cast<unsigned char*>(head);
  stream.avail_in = static_cast<uInt>(size);
  int result = Z_OK;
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
  switch (kind) {
    case CompressionKind::Gzip: return StartsWith(b, size, {0x1f, 0x8b});
    case CompressionKind::Bzip2: return size >= 4 && StartsWith(b, size, {'B', 'Z', 'h'}) && b[3] >= '1' && b[3] <= '9';
    case CompressionKind::Zlib:
      // Deflate, a window of at most 32 KiB, no preset dictionary, a valid header check.
      return size >= 2 && (b[0] & 0x0f) == 8 && (b[0] >> 4) <= 7 && (b[1] & 0x20) == 0 && (b[0] * 256 + b[1]) % 31 == 0;
    case CompressionKind::Xz: return StartsWith(b, size, {0xfd, '7', 'z', 'X', 'Z', 0x00});
    case CompressionKind::Zstd:
      // A skippable frame (some tools put metadata there) belongs to a zstd file too.
      return StartsWith(b, size, {0x28, 0xb5, 0x2f, 0xfd}) ||
             (size >= 4 && (b[0] & 0xf0) == 0x50 && b[1] == 0x2a && b[2] == 0x4d && b[3] == 0x18);
    case CompressionKind::None: break;
  }
  return false;
}

ImageForm DetectImageForm(const unsigned char* head, std::size_t size) {
  if (BeginsCompressedData(CompressionKind::Gzip, head, size)) return ImageForm::Gzip;
  if (BeginsCompressedData(CompressionKind::Bzip2, head, size)) return ImageForm::Bzip2;
  if (BeginsCompressedData(CompressionKind::Xz, head, size)) return ImageForm::Xz;
  if (BeginsCompressedData(CompressionKind::Zstd, head, size)) return ImageForm::Zstd;
  if (StartsWith(head, size, {'P', 'K', 0x03, 0x04}) || StartsWith(head, size, {'P', 'K', 0x05, 0x06})) {
    return ImageForm::Zip;
  }
  // A zlib header alone is one chance in a few thousand for arbitrary bytes.
  if (BeginsCompressedData(CompressionKind::Zlib, head, size) && InflatesCleanly(head, size)) return ImageForm::Zlib;
  return ImageForm::Raw;
}

std::wstring ImageFormName(ImageForm form) {
  switch (form) {
    case ImageForm::Raw: return L"raw";
    case ImageForm::Gzip: return L"gzip";
    case ImageForm::Bzip2: return L"bzip2";
    case ImageForm::Zlib: return L"zlib";
    case ImageForm::Xz: return L"xz";
    case ImageForm::Zstd: return L"zstd";
    case ImageForm::Zip: return L"zip";
  }
  return L"raw";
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
