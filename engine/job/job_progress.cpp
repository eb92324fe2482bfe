#include "engine/job/job_progress.h"

#include <boost/format.hpp>
#include <algorithm>
#include <chrono>

#include "engine/base/text_format.h"

namespace velbrook {

std::int64_t ProgressTotal(const CloneJob& job) {
  return job.Plan.SourceFileSize > 0 ? job.Plan.SourceFileSize : job.Plan.SourceSize;
}

std::int64_t ProgressDone(const CloneJob& job, std::int64_t position) {
  if (job.Plan.SourceFileSize <= 0) return position;
  const bool entryDecoded = !job.Plan.SourceEntry.empty() && job.Plan.SourceDecoded();
  return (entryDecoded ? job.Run.ArchiveRead : job.Run.SourceRead).Consumed.load();
}

std::wstring JobTitle(EndpointKind source, EndpointKind target) {
  const bool fromDisk = source == EndpointKind::Disk;
  const bool toDisk = target == EndpointKind::Disk;
  if (fromDisk) return toDisk ? L"Disk Cloning" : L"Saving Image";
  return toDisk ? L"Writing Image" : L"Converting Image";
}

std::uint64_t MonotonicMilliseconds() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void ProgressTracker::Start(const CloneJob& job, std::uint64_t nowMs) {
  Last = Sample{};
  Recent.Reset();
  Recent.Add(nowMs, 0);
  Shown.Status.clear();
  Shown.TimeLeft.clear();
  // A compressed source shows how much of its file has been read.
  Shown.BarShown = ProgressTotal(job) > 0;
  if (Shown.BarShown) Shown.BarPosition = 0;
}

const ProgressView& ProgressTracker::Tick(const CloneJob& job, std::uint64_t nowMs) {
  if (job.Run.Verifying.Running) {
    TickVerifying(job, nowMs);
    return Shown;
  }
  const std::int64_t position = job.Run.Position.load();
  Shown.Copied = FormatByteSize(position);
  if (Last.Bytes != -1) {
    const std::int64_t bytes = position - Last.Bytes;
    const auto elapsed = static_cast<std::int64_t>(nowMs - Last.Tick);
    if (elapsed > 0) {
      const auto rate = static_cast<std::int64_t>(static_cast<double>(bytes) * 1000.0 / static_cast<double>(elapsed));
      Shown.Speed = FormatByteSize(rate) + L"/s";
    }
  }
  Last.Bytes = position;
  Last.Tick = nowMs;
  ShowPositionOf(job, position);
  ShowTimeLeft(job, position, nowMs);
  return Shown;
}

const ProgressView& ProgressTracker::Finish(const CloneJob& job) {
  const std::int64_t position = job.Run.Position.load();
  Shown.Copied = FormatByteSize(position);
  ShowPositionOf(job, position);
  Shown.Speed.clear();
  Shown.TimeLeft.clear();
  return Shown;
}

// Reading the target back: its own percent and speed; the copied bytes stay as the copy left them.
void ProgressTracker::TickVerifying(const CloneJob& job, std::uint64_t nowMs) {
  const std::int64_t done = job.Run.Verifying.Done.load();
  const std::int64_t total = job.Run.Verifying.Total;
  if (!Last.OfVerifying) {
    // The first tick of verification: the bar starts again, the copy's speed no longer applies.
    Last.OfVerifying = true;
    Last.Bytes = -1;
    Shown.BarShown = true;
    Shown.BarPosition = 0;
    Shown.TimeLeft.clear();
  }
  if (Last.Bytes != -1 && nowMs > Last.Tick) {
    const auto rate = static_cast<std::int64_t>(static_cast<double>(done - Last.Bytes) * 1000.0 /
                                                static_cast<double>(nowMs - Last.Tick));
    Shown.Speed = FormatByteSize(rate) + L"/s";
  }
  Last.Bytes = done;
  Last.Tick = nowMs;
  const std::int64_t percent = total > 0 ? std::min<std::int64_t>(done * 100 / total, 100) : 0;
  if (total > 0) Shown.BarPosition = static_cast<int>(std::min<std::int64_t>(done * ProgressBarRange / total, ProgressBarRange));
  Shown.Status = (boost::wformat(L"Verifying: %d%%") % percent).str();
}

void ProgressTracker::ShowPositionOf(const CloneJob& job, std::int64_t position) {
  const std::int64_t total = ProgressTotal(job);
  // A source of unknown size (-1) has no bar and no percent.
  if (total <= 0) return;
  const std::int64_t done = ProgressDone(job, position);
  // A source that grew while it was copied fills the bar; the percent says by how much.
  Shown.BarPosition = static_cast<int>(std::min<std::int64_t>(done * ProgressBarRange / total, ProgressBarRange));
  const std::int64_t percent = done * 100 / total;
  Shown.Status = (boost::wformat(L"%s: %d%%") % JobTitle(job.Plan.SourceKind, job.Plan.TargetKind) % percent).str();
}

// The rest of the job at the pace of its last seconds.
void ProgressTracker::ShowTimeLeft(const CloneJob& job, std::int64_t position, std::uint64_t nowMs) {
  const std::int64_t total = ProgressTotal(job);
  if (total <= 0) return;
  const std::int64_t done = std::min(ProgressDone(job, position), total);
  Recent.Add(nowMs, done);
  Shown.TimeLeft = TimeLeftText(done, total, Recent.BytesPerSecond());
}

}  // namespace velbrook
