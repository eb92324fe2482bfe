// gzip members and zlib streams, through ISA-L's inflate (about twice as fast as zlib's on the
// images users download), which checks what zlib checks: the header, the data's CRC-32 and
// length (Adler-32 for zlib). Windows builds keep zlib (deflate_codec.cpp).
#include <isa-l/igzip_lib.h>

#include <memory>

#include "engine/formats/stream_codec.h"

namespace velbrook {
namespace {

class IsalDeflateCodec final : public StreamCodec {
 public:
  explicit IsalDeflateCodec(bool gzip) : Gzip(gzip), State(std::make_unique<inflate_state>()) { Start(); }

  Step Decode(const unsigned char* in, std::size_t inSize, unsigned char* out, std::size_t outSize, bool) override {
    // A gzip header with flags that no version of the format defines is refused, as gzip and
    // zlib refuse it; the library would read past them.
    if (Gzip && AtMemberStart) {
      if (inSize <= GzipFlagsAt) return {};  // the file gives more, or it ends before the header does
      if ((in[GzipFlagsAt] & ReservedGzipFlags) != 0) return Fail(L"unknown header flags set", false, {});
      AtMemberStart = false;
    }
    // The library counts in 32 bits: a larger buffer is taken in parts, over several calls.
    constexpr std::size_t Most = 1u << 30;
    State->next_in = const_cast<unsigned char*>(in);
    State->avail_in = static_cast<std::uint32_t>(inSize < Most ? inSize : Most);
    State->next_out = out;
    State->avail_out = static_cast<std::uint32_t>(outSize < Most ? outSize : Most);
    const std::uint32_t offeredIn = State->avail_in;
    const std::uint32_t offeredOut = State->avail_out;
    const int result = isal_inflate(State.get());
    Step step{offeredIn - State->avail_in, offeredOut - State->avail_out, Outcome::Going};
    switch (result) {
      case ISAL_DECOMP_OK:
      case ISAL_END_INPUT:
        if (State->block_state == ISAL_BLOCK_FINISH) {
          step.Result = Outcome::MemberEnd;
          // Whole bytes the library read ahead into its bit buffer and did not use belong to
          // what follows the member (the next one, or trailing bytes).
          const auto unused = static_cast<std::size_t>(State->read_in_length > 0 ? State->read_in_length / 8 : 0);
          step.Taken -= unused < step.Taken ? unused : step.Taken;
        }
        return step;
      case ISAL_NEED_DICT: return Fail(L"the data needs a preset dictionary, which no image has", false, step);
      case ISAL_INCORRECT_CHECKSUM:
        // Found before the first block: the header's own check failed, which guards the header
        // and not the data.
        if (State->block_state == ISAL_BLOCK_NEW_HDR || State->block_state == ISAL_GZIP_HCRC) {
          return Fail(Gzip ? L"header crc mismatch" : L"incorrect header check", false, step);
        }
        return Fail(L"incorrect data check", true, step);
      case ISAL_INVALID_WRAPPER: return Fail(Gzip ? L"invalid gzip header" : L"incorrect header check", false, step);
      case ISAL_UNSUPPORTED_METHOD: return Fail(L"unknown compression method", false, step);
      case ISAL_INVALID_BLOCK: return Fail(L"invalid block type", false, step);
      case ISAL_INVALID_SYMBOL: return Fail(L"invalid code in the compressed data", false, step);
      case ISAL_INVALID_LOOKBACK: return Fail(L"invalid distance too far back", false, step);
      default: return Fail(L"invalid compressed data", false, step);
    }
  }

  bool Restart() override {
    Start();
    return true;
  }

 private:
  static constexpr std::size_t GzipFlagsAt = 3;
  static constexpr unsigned char ReservedGzipFlags = 0xE0;

  void Start() {
    AtMemberStart = true;
    isal_inflate_init(State.get());
    State->crc_flag = Gzip ? ISAL_GZIP : ISAL_ZLIB;
  }

  bool Gzip;
  bool AtMemberStart = true;
  // Some 40 KiB with its window: kept off the stack of the thread that makes the codec.
  std::unique_ptr<inflate_state> State;
};

}  // namespace

std::unique_ptr<StreamCodec> MakeGzipCodec() { return std::make_unique<IsalDeflateCodec>(true); }
std::unique_ptr<StreamCodec> MakeZlibCodec() { return std::make_unique<IsalDeflateCodec>(false); }

}  // namespace velbrook
