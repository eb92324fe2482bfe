#pragma once
// How a compressed image's stream ends when its chain is closed, shared between the job and
// the compressor in its target chain.
//
// Only a job that wrote every byte gives its stream an end (the end marker, trailer or index
// of its form). Any other job leaves the stream cut: every reader, ours and the standard
// tools, then sees an incomplete image instead of a valid one that ends too early. A stop
// asked while the end is being made gives the end up as well.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

namespace velbrook {

// How long a compressor waits for its threads at a time before it asks whether to stop: short
// enough that a stop is felt at once, long enough that the waiting costs nothing.
inline constexpr std::chrono::milliseconds StopPollInterval{50};

// Asked between bounded steps of the compressor's waiting: true gives the work up.
using StopCheck = std::function<bool()>;

struct StreamEnding {
  bool Complete = false;                    // set before the chain closes: the stream gets its end
  const std::atomic<bool>* Stop = nullptr;  // a stop asked while the end is made gives it up
  bool Stopped = false;  // a stop ended a wait for the compressor or gave up the end: the stream is cut
  // Bytes of the stream written before its end began: where a finished stream is cut again
  // when the job is stopped after all (during the read-back).
  std::uint64_t BytesBeforeEnd = 0;

  // For a new stream.
  void Reset(const std::atomic<bool>* stop) {
    Complete = false;
    Stop = stop;
    Stopped = false;
    BytesBeforeEnd = 0;
  }
  [[nodiscard]] StopCheck Check() const {
    if (Stop == nullptr) return {};
    const std::atomic<bool>* stop = Stop;
    return [stop] { return stop->load(); };
  }
};

}  // namespace velbrook
