#include "engine/formats/zstd_compressor.h"

#include "engine/base/online_cores.h"

#include <zstd_errors.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ios>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace velbrook {
namespace {

constexpr std::array<int, 9> ZstdLevels = {1, 2, 3, 5, 7, 9, 12, 15, 19};


[[noreturn]] void ThrowWriteFailure(std::size_t code) {
  errno = ZSTD_getErrorCode(code) == ZSTD_error_memory_allocation ? ENOMEM : EIO;
  throw std::ios_base::failure(std::string("zstd compression failed: ") + ZSTD_getErrorName(code));
}

void SetParameter(ZSTD_CCtx* context, ZSTD_cParameter parameter, int value, const char* what) {
  const std::size_t code = ZSTD_CCtx_setParameter(context, parameter, value);
  if (ZSTD_isError(code)) {
    throw std::runtime_error(std::string("zstd rejected the ") + what + ": " + ZSTD_getErrorName(code));
  }
}

}  // namespace

int ZstdLevelFor(int level) { return ZstdLevels[static_cast<std::size_t>(std::clamp(level, 1, 9) - 1)]; }

ZstdEncoder::ZstdEncoder(int level, std::size_t bufferSize, unsigned threads)
    : Level(ZstdLevelFor(level)), Workers(static_cast<int>(threads > 0 ? threads : OnlineCores())), Output(bufferSize) {
  Context = MakeContext();
}

ZstdEncoder::~ZstdEncoder() { ZSTD_freeCCtx(Context); }

ZSTD_CCtx* ZstdEncoder::MakeContext() const {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  if (context == nullptr) throw std::runtime_error("not enough memory for the zstd compressor");
  try {
    SetParameter(context, ZSTD_c_compressionLevel, Level, "compression level");
    SetParameter(context, ZSTD_c_checksumFlag, 1, "content checksum");
    SetParameter(context, ZSTD_c_nbWorkers, Workers, "number of threads");
  } catch (...) {
    ZSTD_freeCCtx(context);
    throw;
  }
  return context;
}

void ZstdEncoder::Compress(const char* bytes, std::size_t count, bool end, const OutputFunction& out, const StopCheck& stop) {
  if (Context == nullptr) {
    try {
      Context = MakeContext();
    } catch (const std::runtime_error& e) {
      errno = ENOMEM;
      throw std::ios_base::failure(e.what());
    }
  }
  ZSTD_inBuffer input{bytes, count, 0};
  // With workers, a call may take no input while its jobs are busy; it then waits for one of
  // them to make progress, so this loop blocks rather than spins, and `stop` is asked between
  // those waits.
  for (;;) {
    ZSTD_outBuffer output{Output.data(), Output.size(), 0};
    const std::size_t remaining = ZSTD_compressStream2(Context, &output, &input, ZSTD_e_continue);
    if (ZSTD_isError(remaining)) ThrowWriteFailure(remaining);
    if (output.pos > 0) {
      out(Output.data(), output.pos);
      FrameBegun = true;
    }
    if (input.pos == input.size) break;
    if (stop && stop()) {
      errno = ECANCELED;
      throw std::ios_base::failure("zstd compression was stopped");
    }
  }
  if (end) (void)Finish(out, {});
}

bool ZstdEncoder::Finish(const OutputFunction& out, const StopCheck& stop) {
  if (Context == nullptr) Compress(nullptr, 0, false, out);
  ZSTD_inBuffer input{nullptr, 0, 0};
  // Each call gives out what a job has made so far, after waiting for some progress of it: at
  // the end, 0 means the frame is out.
  for (;;) {
    ZSTD_outBuffer output{Output.data(), Output.size(), 0};
    const std::size_t remaining = ZSTD_compressStream2(Context, &output, &input, ZSTD_e_end);
    if (ZSTD_isError(remaining)) ThrowWriteFailure(remaining);
    if (output.pos > 0) {
      out(Output.data(), output.pos);
      FrameBegun = true;
    }
    if (remaining == 0) {
      FrameBegun = false;
      return true;
    }
    if (stop && stop()) {
      Cut(out);
      return false;
    }
  }
}

// What the workers have made is only given out by a call that may wait for them: nothing more
// is written. A frame of which nothing came out yet still gets its magic number, so that the
// file is known as the beginning of a zstd frame (and not taken for an empty raw image).
void ZstdEncoder::Cut(const OutputFunction& out) {
  const bool begun = FrameBegun;
  Abandon();
  if (!begun) {
    const unsigned char magic[4] = {ZSTD_MAGICNUMBER & 0xff, (ZSTD_MAGICNUMBER >> 8) & 0xff,
                                    (ZSTD_MAGICNUMBER >> 16) & 0xff, ZSTD_MAGICNUMBER >> 24};
    out(reinterpret_cast<const char*>(magic), sizeof magic);
  }
}

void ZstdEncoder::Abandon() {
  FrameBegun = false;
  if (Context == nullptr) return;
  ZSTD_CCtx* context = std::exchange(Context, nullptr);
  // Freeing a context waits for the jobs its workers are on, which at a high level can take
  // many seconds: that wait is left to a thread of its own. The next stream gets a new context.
  try {
    std::thread([context] { ZSTD_freeCCtx(context); }).detach();
  } catch (const std::system_error&) {
    ZSTD_freeCCtx(context);
  }
}

}  // namespace velbrook
