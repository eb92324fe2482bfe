// xz streams through liblzma's multi-threaded decoder: a file made of several blocks (as xz -T
// makes them) is decoded on every online core; a file of one block in one thread, as before.
#include <lzma.h>

#include <algorithm>
#include <stdexcept>

#include "engine/base/online_cores.h"
#include "engine/formats/stream_codec.h"

namespace velbrook {
namespace {

// The threads' blocks together: at most 1 GiB and a quarter of the machine's memory. liblzma
// decodes with fewer threads, down to one, to stay inside it.
std::uint64_t ThreadingMemoryLimit() {
  const std::uint64_t quarter = lzma_physmem() / 4;
  return std::max<std::uint64_t>(std::min<std::uint64_t>(quarter, 1ull << 30), 64ull << 20);
}

class XzCodec final : public StreamCodec {
 public:
  XzCodec() {
    if (!Init()) throw std::runtime_error("liblzma could not set up its decoder");
  }
  ~XzCodec() override { lzma_end(&Stream); }

  Step Decode(const unsigned char* in, std::size_t inSize, unsigned char* out, std::size_t outSize,
              bool inputEnded) override {
    Stream.next_in = in;
    Stream.avail_in = inSize;
    Stream.next_out = out;
    Stream.avail_out = outSize;
    const lzma_ret result = lzma_code(&Stream, inputEnded ? LZMA_FINISH : LZMA_RUN);
    Step step{inSize - Stream.avail_in, outSize - Stream.avail_out, Outcome::Going};
    switch (result) {
      case LZMA_OK:
      case LZMA_BUF_ERROR:  // no progress: more input needed, or the file ended inside a stream
        return step;
      case LZMA_STREAM_END: step.Result = Outcome::MemberEnd; return step;
      case LZMA_MEMLIMIT_ERROR:
        return Fail(L"a block needs a dictionary larger than the 128 MB this program accepts", false, step);
      case LZMA_MEM_ERROR: return Fail(L"out of memory", false, step);
      case LZMA_FORMAT_ERROR: return Fail(L"a stream does not begin as xz data", false, step);
      case LZMA_OPTIONS_ERROR: return Fail(L"the data uses options this program cannot decode", false, step);
      // liblzma reports a wrong check value like other damage: it may be either.
      case LZMA_DATA_ERROR: return Fail(L"the compressed data is corrupt or its check value is wrong", true, step);
      default: return Fail(L"the xz library failed", false, step);
    }
  }

  bool Restart() override {
    lzma_end(&Stream);
    Stream = LZMA_STREAM_INIT;
    return Init();
  }

 private:
  bool Init() {
    lzma_mt options{};
    options.flags = 0;  // one stream at a time: the filter reads the next one, or skips what follows
    options.threads = OnlineCores();
    options.timeout = 0;
    options.memlimit_threading = ThreadingMemoryLimit();
    // One thread's need for the largest accepted dictionary, and a little for its buffers.
    options.memlimit_stop = LargestDecoderWindow + (4ull << 20);
    return lzma_stream_decoder_mt(&Stream, &options) == LZMA_OK;
  }

  lzma_stream Stream = LZMA_STREAM_INIT;
};

}  // namespace

std::unique_ptr<StreamCodec> MakeXzCodec() { return std::make_unique<XzCodec>(); }

}  // namespace velbrook
