// Telling an image's form from its first bytes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "engine/formats/image_form.h"

namespace velbrook {
namespace {

using Head = std::vector<unsigned char>;

// Compresses text at level 6 with zlib, whose header is then 0x78 0x9c. The fake zlib case in the
// table starts with the same two bytes, so only what follows them can tell the two apart.
Head ZlibStream(const std::string& text) {
  Head out(compressBound(static_cast<uLong>(text.size())));
  // In and out: compress2 reads it as the room available and overwrites it with the length
  // written, so the resize below must come after the call.
  uLongf size = static_cast<uLongf>(out.size());
  EXPECT_EQ(compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), 6),
            Z_OK);
  out.resize(size);
  return out;
}

// The size must be at least the head's own length, since resize would otherwise cut the head. A
// fill of 0xff makes the first deflate byte's bits 1 and 2 both set, which is block type 3.
Head Padded(Head head, std::size_t size, unsigned char fill) {
  head.resize(size, fill);
  return head;
}

struct FormCase {
  const char* Name;
  Head Bytes;
  ImageForm Expected;
};

TEST(ImageFormTest, TheFirstBytesDecide) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "a line of a text file that compresses well, number " + std::to_string(i) + "\n";
  const FormCase cases[] = {
      {"gzip", {0x1f, 0x8b, 0x08, 0x00}, ImageForm::Gzip},
      {"bzip2", {'B', 'Z', 'h', '9', 0x31, 0x41, 0x59, 0x26}, ImageForm::Bzip2},
      {"bzip2 with a level that does not exist", {'B', 'Z', 'h', '0', 0x31, 0x41}, ImageForm::Raw},
      {"xz", {0xfd, '7', 'z', 'X', 'Z', 0x00, 0x00, 0x04}, ImageForm::Xz},
      {"xz magic cut short", {0xfd, '7', 'z', 'X', 'Z'}, ImageForm::Raw},
      {"zstd frame", {0x28, 0xb5, 0x2f, 0xfd, 0x04}, ImageForm::Zstd},
      {"zstd skippable frame first", {0x5e, 0x2a, 0x4d, 0x18, 0x04, 0, 0, 0}, ImageForm::Zstd},
      {"zip", {'P', 'K', 0x03, 0x04, 0x14, 0x00}, ImageForm::Zip},
      {"empty zip", {'P', 'K', 0x05, 0x06, 0x00, 0x00}, ImageForm::Zip},
      {"zlib stream", ZlibStream(text), ImageForm::Zlib},
      // A zlib header by chance, followed by bytes that are no deflate data (a reserved block
      // type): a disk that happens to begin like this is still copied as it is.
      {"zlib header before no deflate data", Padded({0x78, 0x9c}, 512, 0xff), ImageForm::Raw},
      {"boot sector", Padded({0xeb, 0x63, 0x90}, 512, 0x00), ImageForm::Raw},
      {"zeros (an ISO's system area)", Head(4096, 0x00), ImageForm::Raw},
      {"one byte", {0x1f}, ImageForm::Raw},
      {"nothing", {}, ImageForm::Raw},
  };
  for (const FormCase& c : cases) {
    // The empty case passes length 0 and a pointer that may be null, so the detector must check
    // the length before reading.
    EXPECT_EQ(DetectImageForm(c.Bytes.data(), c.Bytes.size()), c.Expected) << c.Name;
  }
}

}  // namespace
}  // namespace velbrook
