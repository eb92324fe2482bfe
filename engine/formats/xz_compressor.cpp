#include "engine/formats/xz_compressor.h"

#include "engine/base/online_cores.h"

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
  // A call that must wait for a thread returns after this long without progress, so that a
  // stop is asked between such waits instead of after a block of hundreds of MB is done.
  options.timeout = static_cast<std::uint32_t>(StopPollInterval.count());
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

void XzEncoder::Compress(const char* bytes, std::size_t count, bool end, const OutputFunction& out, const StopCheck& stop) {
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
  if (!Run(LZMA_RUN, out, stop)) {
    errno = ECANCELED;
    throw std::ios_base::failure("xz compression was stopped");
  }
  if (end) (void)Finish(out, {});
}

bool XzEncoder::Finish(const OutputFunction& out, const StopCheck& stop) {
  if (!Started) Compress(nullptr, 0, false, out);
  Stream.next_in = nullptr;
  Stream.avail_in = 0;
  if (!Run(LZMA_FINISH, out, stop)) {
    Cut(out);
    return false;
  }
  Started = false;
  Begun = false;
  return true;
}

bool XzEncoder::Run(lzma_action action, const OutputFunction& out, const StopCheck& stop) {
  // A call that cannot go on waits for a thread up to the timeout, so this loop blocks rather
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
    if (produced > 0) {
      out(Output.data(), produced);
      Begun = true;
    }
    if (action == LZMA_FINISH ? ret == LZMA_STREAM_END : Stream.avail_in == 0) return true;
    if (stop && stop()) return false;
  }
}

// The blocks the threads have finished are given out only by a call that may wait: nothing
// more is written, but the stream header of a stream of which nothing was written yet, so that
// the file is known as the beginning of an xz stream (and not taken for an empty raw image).
// liblzma gives the header out at once.
void XzEncoder::Cut(const OutputFunction& out) {
  if (Started && !Begun) {
    try {
      Stream.next_in = nullptr;
      Stream.avail_in = 0;
      Stream.next_out = reinterpret_cast<std::uint8_t*>(Output.data());
      Stream.avail_out = Output.size();
      if (lzma_code(&Stream, LZMA_RUN) == LZMA_OK && Stream.avail_out < Output.size()) {
        out(Output.data(), Output.size() - Stream.avail_out);
      }
    } catch (...) {
      Abandon();
      throw;
    }
  }
  Abandon();
}

void XzEncoder::Abandon() {
  // The threads stop within a small piece of their block: ending the encoder waits that long.
  lzma_end(&Stream);
  Stream = LZMA_STREAM_INIT;
  Started = false;
  Begun = false;
}

}  // namespace velbrook
