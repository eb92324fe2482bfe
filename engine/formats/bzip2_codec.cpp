// bzip2 streams through libbz2 alone, on the caller's thread. The library checks every
// block's CRC and the stream's combined CRC, but reports either failure as the same "data
// error" as broken data.
#include <bzlib.h>

#include <stdexcept>
#include <string>
#include <utility>

#include "engine/formats/bzip2_block_decoding.h"
#include "engine/formats/stream_codec.h"

namespace velbrook {
namespace {

class Bzip2Codec final : public StreamCodec {
 public:
  Bzip2Codec() { Init(); }
  ~Bzip2Codec() override { BZ2_bzDecompressEnd(&Stream); }

  Step Decode(const unsigned char* in, std::size_t inSize, unsigned char* out, std::size_t outSize, bool) override {
    Stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(in));
    Stream.avail_in = static_cast<unsigned>(inSize);
    Stream.next_out = reinterpret_cast<char*>(out);
    Stream.avail_out = static_cast<unsigned>(outSize);
    const int result = BZ2_bzDecompress(&Stream);
    Step step{inSize - Stream.avail_in, outSize - Stream.avail_out, Outcome::Going};
    if (result == BZ_OK) return step;
    if (result == BZ_STREAM_END) {
      step.Result = Outcome::MemberEnd;
      return step;
    }
    bool checksum = false;
    std::wstring text = Bzip2ErrorText(result, checksum);
    return Fail(std::move(text), checksum, step);
  }

  bool Restart() override {
    BZ2_bzDecompressEnd(&Stream);
    Stream = {};
    return BZ2_bzDecompressInit(&Stream, 0, 0) == BZ_OK;
  }

 private:
  void Init() {
    if (BZ2_bzDecompressInit(&Stream, 0, 0) != BZ_OK) throw std::runtime_error("libbz2 could not set up its decoder");
  }
  bz_stream Stream{};
};

}  // namespace

std::unique_ptr<StreamCodec> MakeBzip2Codec() { return std::make_unique<Bzip2Codec>(); }

}  // namespace velbrook
