#pragma once
// The progress of a running job as a front end shows it: what has been copied, the speed, the
// status ("Saving Image: 42%", "Verifying: 10%"), the time left and the bar. The controller
// samples the job at each tick of the front end and hands back the whole view; the front end
// only puts it on the screen (or a terminal line).

#include <cstdint>
#include <optional>
#include <string>

#include "engine/job/clone_job.h"
#include "engine/job/time_left.h"

namespace velbrook {

// How often a front end redraws the progress of a job, and the range of its progress bar.
inline constexpr std::int32_t ProgressTickMs = 800;
inline constexpr std::int32_t ProgressBarRange = 10000;

struct ProgressView {
  std::wstring Status;    // empty while the size of the job is unknown
  std::wstring Copied;    // "400 MB"
  std::wstring Speed;     // "95.3 MB/s"; empty until two samples exist
  std::wstring TimeLeft;  // "0:01:20s left"; empty while not known
  bool BarShown = true;   // hidden for a job of unknown size
  std::optional<int> BarPosition;  // 0 to ProgressBarRange; none before the first job
};

// Turns samples of a job into the view. It keeps what it showed last: a figure it cannot
// compute anew (a speed with no time passed) stays as it was.
class ProgressTracker {
 public:
  // A job starts: the status, time left and bar start again; the copied bytes and speed of the
  // last job stay until the first tick.
  void Start(const CloneJob& job, std::uint64_t nowMs);
  // A tick at monotonic `nowMs`.
  const ProgressView& Tick(const CloneJob& job, std::uint64_t nowMs);
  // The job has ended: the figures of its end, no speed and no time left.
  const ProgressView& Finish(const CloneJob& job);
  [[nodiscard]] const ProgressView& View() const { return Shown; }

 private:
  void TickVerifying(const CloneJob& job, std::uint64_t nowMs);
  void ShowPositionOf(const CloneJob& job, std::int64_t position);
  void ShowTimeLeft(const CloneJob& job, std::int64_t position, std::uint64_t nowMs);

  // The previous speed sample the next tick compares with.
  struct Sample {
    std::int64_t Bytes = -1;   // Position (or bytes verified) at the sample; -1: none yet
    bool OfVerifying = false;  // the sample was taken while verifying
    std::uint64_t Tick = 0;    // monotonic milliseconds of the sample
  };
  Sample Last;
  RecentSpeed Recent;  // the progress of the last seconds, for the time left
  ProgressView Shown;
};

// What progress is measured against: the compressed file's size for a compressed source, else
// the source's size (-1: unknown); and how far `job` is along it at `position` bytes copied.
[[nodiscard]] std::int64_t ProgressTotal(const CloneJob& job);
[[nodiscard]] std::int64_t ProgressDone(const CloneJob& job, std::int64_t position);

// "Disk Cloning", "Saving Image", "Writing Image" or "Converting Image".
[[nodiscard]] std::wstring JobTitle(EndpointKind source, EndpointKind target);

// The millisecond count that the ticks expect.
[[nodiscard]] std::uint64_t MonotonicMilliseconds();

}  // namespace velbrook
