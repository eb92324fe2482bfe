/*
 * Streams raw bytes into zstd frames through one context that lives as long as the encoder. The
 * constructor sets level, checksum and workers once, and they hold for later frames too. Compress
 * passes its input through the shared Output buffer to the callback until zstd has taken it or,
 * with end set, closed the frame.
 */
#include "zstd_compressor.h"

#include "online_cores.h"

#include <zstd_errors.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ios>
#include <stdexcept>
#include <string>

namespace velbrook {
namespace {

constexpr std::array<int, 9> ZstdLevels = {1, 2, 3, 5, 7, 9, 12, 15, 19};


[[noreturn]] void ThrowWriteFailure(std::size_t code) {
  // The exception is the same for either cause, so errno tells lack of memory from other failures.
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

// Level 6 reads index 5 and gives 9; 0 counts as 1 and 12 as 9, keeping the index within 0 to 8.
int ZstdLevelFor(int level) { return ZstdLevels[static_cast<std::size_t>(std::clamp(level, 1, 9) - 1)]; }

ZstdEncoder::ZstdEncoder(int level, std::size_t bufferSize, unsigned threads)
    : Context(ZSTD_createCCtx()), Output(bufferSize) {
  if (Context == nullptr) throw std::runtime_error("not enough memory for the zstd compressor");
  try {
    SetParameter(Context, ZSTD_c_compressionLevel, ZstdLevelFor(level), "compression level");
    SetParameter(Context, ZSTD_c_checksumFlag, 1, "content checksum");
    SetParameter(Context, ZSTD_c_nbWorkers, static_cast<int>(threads > 0 ? threads : OnlineCores()), "number of threads");
  } catch (...) {
    // The destructor does not run when a constructor throws, so the context must be freed here.
    ZSTD_freeCCtx(Context);
    throw;
  }
}

ZstdEncoder::~ZstdEncoder() { ZSTD_freeCCtx(Context); }

void ZstdEncoder::Compress(const char* bytes, std::size_t count, bool end, const OutputFunction& out) {
  ZSTD_inBuffer input{bytes, count, 0};
  const ZSTD_EndDirective mode = end ? ZSTD_e_end : ZSTD_e_continue;
  // With workers, a call may take no input while its jobs are busy; it then waits for one to
  // finish, so this loop blocks rather than spins. At the end, 0 means the frame is out.
  for (;;) {
    // Each pass refills Output from its start, so the callback must finish with the bytes before
    // returning.
    ZSTD_outBuffer output{Output.data(), Output.size(), 0};
    const std::size_t remaining = ZSTD_compressStream2(Context, &output, &input, mode);
    if (ZSTD_isError(remaining)) ThrowWriteFailure(remaining);
    if (output.pos > 0) out(Output.data(), output.pos);
    if (end ? remaining == 0 : input.pos == input.size) break;
  }
}

// A session-only reset keeps the parameters; the next frame would otherwise lose its checksum and
// workers.
void ZstdEncoder::Abandon() { ZSTD_CCtx_reset(Context, ZSTD_reset_session_only); }

}  // namespace velbrook
