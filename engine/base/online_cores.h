#pragma once
// How many threads a codec runs: one per processor online.

#include <thread>

#include <cstdint>

namespace velbrook {

[[nodiscard]] inline std::uint32_t OnlineCores() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
}

}  // namespace velbrook
