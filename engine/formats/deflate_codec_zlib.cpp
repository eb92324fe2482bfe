// gzip members and zlib streams, through zlib's inflate (the Windows build; Linux reads them
// through ISA-L, deflate_codec_isal.cpp), which checks everything the gzip
// format can be checked by: the reserved flag bits, the header CRC, the data's CRC-32 and
// length (Adler-32 for zlib).
#include <zlib.h>

#include <cstring>
#include <stdexcept>

#include "engine/formats/stream_codec.h"
#include "engine/base/text_encoding.h"

namespace velbrook {
namespace {

class DeflateCodec final : public StreamCodec {
 public:
  explicit DeflateCodec(bool gzip) : Gzip(gzip) {
    // 15 + 16: a gzip wrapper only; 15: a zlib wrapper only.
    if (inflateInit2(&Stream, Gzip ? 15 + 16 : 15) != Z_OK) throw std::runtime_error("zlib could not set up its decoder");
  }
  ~DeflateCodec() override { inflateEnd(&Stream); }

  Step Decode(const unsigned char* in, std::size_t inSize, unsigned char* out, std::size_t outSize, bool) override {
    Stream.next_in = const_cast<unsigned char*>(in);
    Stream.avail_in = static_cast<uInt>(inSize);
    Stream.next_out = out;
    Stream.avail_out = static_cast<uInt>(outSize);
    const int result = inflate(&Stream, Z_NO_FLUSH);
    Step step{inSize - Stream.avail_in, outSize - Stream.avail_out, Outcome::Going};
    switch (result) {
      case Z_OK:
      case Z_BUF_ERROR: return step;
      case Z_STREAM_END: step.Result = Outcome::MemberEnd; return step;
      case Z_NEED_DICT: return Fail(L"the data needs a preset dictionary, which no image has", false, step);
      case Z_MEM_ERROR: return Fail(L"out of memory", false, step);
      default: {
        const char* message = Stream.msg != nullptr ? Stream.msg : "invalid compressed data";
        const bool checksum = std::strcmp(message, "incorrect data check") == 0 ||
                              std::strcmp(message, "incorrect length check") == 0;
        return Fail(WideFromUtf8(message), checksum, step);
      }
    }
  }

  bool Restart() override { return inflateReset(&Stream) == Z_OK; }

 private:
  bool Gzip;
  z_stream Stream{};
};

}  // namespace

std::unique_ptr<StreamCodec> MakeGzipCodec() { return std::make_unique<DeflateCodec>(true); }
std::unique_ptr<StreamCodec> MakeZlibCodec() { return std::make_unique<DeflateCodec>(false); }

}  // namespace velbrook
