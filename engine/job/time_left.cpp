#include "engine/job/time_left.h"

#include <algorithm>
#include <cmath>

#include "engine/base/text_format.h"

namespace velbrook {

void RecentSpeed::Add(std::uint64_t nowMs, std::int64_t done) {
  // A clock that went back, or a count that did (a new phase): start again.
  if (!Samples.empty() && (nowMs < Samples.back().Ms || done < Samples.back().Done)) Samples.clear();
  Samples.push_back({nowMs, done});
  // Keeps the newest sample at or beyond the window's start, so the window stays full.
  while (Samples.size() > 2 && nowMs - Samples[1].Ms >= WindowMs) Samples.pop_front();
}

std::optional<double> RecentSpeed::BytesPerSecond() const {
  if (Samples.size() < 2) return std::nullopt;
  const Sample& first = Samples.front();
  const Sample& last = Samples.back();
  const std::uint64_t span = last.Ms - first.Ms;
  if (span < LeastSpanMs) return std::nullopt;
  return static_cast<double>(last.Done - first.Done) * 1000.0 / static_cast<double>(span);
}

std::wstring TimeLeftText(std::int64_t done, std::int64_t total, std::optional<double> bytesPerSecond) {
  if (total <= 0 || !bytesPerSecond || *bytesPerSecond <= 0) return {};
  const std::int64_t rest = std::max<std::int64_t>(total - done, 0);
  const double seconds = std::ceil(static_cast<double>(rest) / *bytesPerSecond);
  // Beyond any sensible wait (a stalled disk creeping on): not an estimate worth showing.
  constexpr double Longest = 100.0 * 3600.0 * 24.0;
  if (seconds > Longest) return {};
  return FormatDuration(static_cast<std::int64_t>(seconds)) + L" left";
}

}  // namespace velbrook
