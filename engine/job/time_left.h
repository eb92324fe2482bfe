#pragma once
// How long a job still takes, from the speed of its last seconds: a disk that slows down (a
// full cache, bad sectors, a slower zone) changes the estimate within seconds, where the
// average since the start would still promise the early pace.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace velbrook {

// The progress of the last seconds, sampled at each progress tick.
class RecentSpeed {
 public:
  // Samples older than this no longer count.
  static constexpr std::uint64_t WindowMs = 20000;
  // Fewer seconds than this say too little to estimate from.
  static constexpr std::uint64_t LeastSpanMs = 3000;

  void Reset() { Samples.clear(); }
  // `done` bytes of the job at monotonic `nowMs`.
  void Add(std::uint64_t nowMs, std::int64_t done);
  // Bytes per second over the samples kept; none until they span LeastSpanMs.
  [[nodiscard]] std::optional<double> BytesPerSecond() const;

 private:
  struct Sample {
    std::uint64_t Ms;
    std::int64_t Done;
  };
  std::deque<Sample> Samples;
};

// "H:MM:SSs left" for the `total - done` bytes still to go at `bytesPerSecond`; empty while
// the speed is unknown or nothing moves, or when the size of the job is unknown.
[[nodiscard]] std::wstring TimeLeftText(std::int64_t done, std::int64_t total, std::optional<double> bytesPerSecond);

}  // namespace velbrook
