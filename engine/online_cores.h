#pragma once
// How many threads a codec runs: one per processor online.

#include <unistd.h>

#include <cstdint>

namespace velbrook {

[[nodiscard]] inline std::uint32_t OnlineCores() {
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  return cores > 0 ? static_cast<std::uint32_t>(cores) : 1;
}

}  // namespace velbrook
