#include "xz_compressor.h"

#include "online_cores.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ios>
#include <stdexcept>
#include <string>

namespace velbrook {
namespace {


const char* Reason(lzma_ret ret) {
  switch (ret) {
    case LZMA_MEM_ERROR: return "not enough memory";
    case LZMA_OPTIONS_ERROR: return "unsupported options";
    case LZMA_UNSUPPORTED_CHECK: return "unsupported check";
    case LZMA_PROG_ERROR: return "internal error";
    default: return "unexpected error";
  }
}

}  // namespace

XzEncoder::XzEncoder(int level, std::size_t bufferSize, unsigned threads)
    : Preset(std::clamp(level, 1, 9)), Threads(threads > 0 ? threads : OnlineCores()), Output(bufferSize) {
  Start();
}

XzEncoder::~XzEncoder() { lzma_end(&Stream); }

void XzEncoder::Start() {
  // A fresh encoder every time: liblzma's reuse of a threaded encoder that was left in the
  // middle of a stream can wait forever for an output buffer it never frees.
  lzma_end(&Stream);
  Stream = LZMA_STREAM_INIT;
  lzma_mt options{};
  options.threads = Threads;
  options.block_size = 0;  // liblzma's choice: three times the preset's dictionary
  options.timeout = 0;     // block until there is progress: nothing here polls
  options.preset = static_cast<std::uint32_t>(Preset);
  options.check = LZMA_CHECK_CRC64;
  // Each thread holds a block of three dictionaries and more (about 670 MB a thread at level 9):
  // on a machine of many cores fewer threads are used, so that together they stay within a
  // quarter of the memory.
  const std::uint64_t budget = std::max<std::uint64_t>(lzma_physmem() / 4, 256ull << 20);
  while (options.threads > 1 && lzma_stream_encoder_mt_memusage(&options) > budget) --options.threads;
  const lzma_ret ret = lzma_stream_encoder_mt(&Stream, &options);
  if (ret != LZMA_OK) throw std::runtime_error(std::string("the xz compressor could not start: ") + Reason(ret));
  Started = true;
}

void XzEncoder::Compress(const char* bytes, std::size_t count, bool end, const OutputFunction& out) {
  if (!Started) {
    try {
      Start();
    } catch (const std::runtime_error& e) {
      errno = ENOMEM;
      throw std::ios_base::failure(e.what());
    }
  }
  Stream.next_in = reinterpret_cast<const std::uint8_t*>(bytes);
  Stream.avail_in = count;
  const lzma_action action = end ? LZMA_FINISH : LZMA_RUN;
  // With timeout 0 a call that cannot go on waits for a thread, so this loop blocks rather
  // than spins.
  for (;;) {
    Stream.next_out = reinterpret_cast<std::uint8_t*>(Output.data());
    Stream.avail_out = Output.size();
    const lzma_ret ret = lzma_code(&Stream, action);
    if (ret != LZMA_OK && ret != LZMA_STREAM_END) {
      errno = ret == LZMA_MEM_ERROR ? ENOMEM : EIO;
      throw std::ios_base::failure(std::string("xz compression failed: ") + Reason(ret));
    }
    const std::size_t produced = Output.size() - Stream.avail_out;
    if (produced > 0) out(Output.data(), produced);
    if (end ? ret == LZMA_STREAM_END : Stream.avail_in == 0) break;
  }
  if (end) Started = false;
}

void XzEncoder::Abandon() {
  lzma_end(&Stream);
  Stream = LZMA_STREAM_INIT;
  Started = false;
}

}  // namespace velbrook
