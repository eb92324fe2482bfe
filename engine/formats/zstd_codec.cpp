// zstd frames through libzstd's streaming decoder, which checks each frame's checksum when the
// frame carries one and its content size when the frame states it.
#include <zstd.h>
#include <zstd_errors.h>

#include <stdexcept>

#include "engine/formats/stream_codec.h"
#include "engine/base/text_encoding.h"

namespace velbrook {
namespace {

constexpr int LargestWindowLog = 27;  // 2^27 = LargestDecoderWindow
static_assert((1ull << LargestWindowLog) == LargestDecoderWindow);

class ZstdCodec final : public StreamCodec {
 public:
  ZstdCodec() : Context(ZSTD_createDCtx()) {
    if (Context == nullptr) throw std::runtime_error("libzstd could not set up its decoder");
    // Frames made with --long up to 27 decode; a larger window is refused, not allocated.
    (void)ZSTD_DCtx_setParameter(Context, ZSTD_d_windowLogMax, LargestWindowLog);
  }
  ~ZstdCodec() override { ZSTD_freeDCtx(Context); }

  Step Decode(const unsigned char* in, std::size_t inSize, unsigned char* out, std::size_t outSize, bool) override {
    ZSTD_inBuffer input{in, inSize, 0};
    ZSTD_outBuffer output{out, outSize, 0};
    const std::size_t result = ZSTD_decompressStream(Context, &output, &input);
    Step step{input.pos, output.pos, Outcome::Going};
    if (ZSTD_isError(result)) {
      switch (ZSTD_getErrorCode(result)) {
        case ZSTD_error_frameParameter_windowTooLarge:
          return Fail(L"a frame needs a window larger than the 128 MB this program accepts", false, step);
        case ZSTD_error_checksum_wrong: return Fail(L"a frame's checksum is wrong", true, step);
        default: return Fail(WideFromUtf8(ZSTD_getErrorName(result)), false, step);
      }
    }
    // 0: a frame is complete and all of it has been given out.
    if (result == 0) step.Result = Outcome::MemberEnd;
    return step;
  }

  bool Restart() override { return !ZSTD_isError(ZSTD_DCtx_reset(Context, ZSTD_reset_session_only)); }

 private:
  ZSTD_DCtx* Context;
};

}  // namespace

std::unique_ptr<StreamCodec> MakeZstdCodec() { return std::make_unique<ZstdCodec>(); }

}  // namespace velbrook
