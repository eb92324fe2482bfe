// The progress tick and the size text it formats, timed on their own. The tick runs on the
// front end's thread every 800 ms while the worker copies: it loads the atomic Position and
// formats texts, and takes no lock, so it never waits for the worker.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "engine/job/job_controller.h"
#include "engine/job/job_front_end.h"
#include "engine/settings/settings_store.h"
#include "engine/base/text_format.h"

namespace velbrook {
namespace {

// A front end that is asked nothing: only the tick is timed.
class SilentFrontEnd final : public JobFrontEnd {
 public:
  [[nodiscard]] Answer Ask(QuestionKind, const std::wstring&) override { return Answer::No; }
  [[nodiscard]] int ChooseEntry(const std::wstring&, const std::vector<std::wstring>&) override { return -1; }
  void PostJobFinished() override {}
};

class NoSettings final : public SettingsStore {
 public:
  [[nodiscard]] std::optional<int> ReadInt(const std::string&) const override { return std::nullopt; }
  void WriteInt(const std::string&, int) override {}
};

constexpr std::int64_t DiskSize = 500LL * 1000 * 1000 * 1000;  // a 500 GB disk
constexpr std::int64_t BytesPerTick = 150LL * 1000 * 1000;    // what the worker copies meanwhile

// A controller whose job copies a disk to an image file of `sourceSize` bytes (-1: unknown).
struct TickedJob {
  explicit TickedJob(std::int64_t sourceSize) {
    job.Plan.SourceKind = EndpointKind::Disk;
    job.Plan.TargetKind = EndpointKind::Stream;
    job.Plan.SourceSize = sourceSize;
  }
  SilentFrontEnd frontEnd;
  NoSettings settings;
  JobController controller{frontEnd, settings};
  CloneJob& job = controller.Job();
};

// Argument 1: the source size is known (a disk or raw image: percentage and bar as well);
// 0: unknown (a compressed image: copied bytes and speed only).
void BM_ProgressTick(benchmark::State& state) {
  TickedJob ticked(state.range(0) != 0 ? DiskSize : -1);
  JobController& controller = ticked.controller;
  CloneJob& job = ticked.job;
  std::uint64_t now = 1000;
  for (auto _ : state) {
    job.Run.Position.store((job.Run.Position.load() + BytesPerTick) % DiskSize);  // as the worker would
    now += ProgressTickMs;
    benchmark::DoNotOptimize(controller.OnTimer(now).Status.data());
  }
}
BENCHMARK(BM_ProgressTick)->ArgName("size_known")->Arg(1)->Arg(0);

// The same tick while another thread adds to Position as fast as it can, as a worker does
// block after block: the tick only loads the counter, so its time does not grow.
void BM_ProgressTickWhileWorkerCounts(benchmark::State& state) {
  TickedJob ticked(DiskSize);
  JobController& controller = ticked.controller;
  CloneJob& job = ticked.job;
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      if (job.Run.Position.fetch_add(CopyBlockSize) > DiskSize) job.Run.Position.store(0);
    }
  });
  std::uint64_t now = 1000;
  for (auto _ : state) {
    now += ProgressTickMs;
    benchmark::DoNotOptimize(controller.OnTimer(now).Status.data());
  }
  stop = true;
  worker.join();
}
BENCHMARK(BM_ProgressTickWhileWorkerCounts)->UseRealTime();

// One size of each unit and digit count that the texts show.
void BM_FormatByteSize(benchmark::State& state) {
  const std::int64_t bytes = state.range(0);
  for (auto _ : state) benchmark::DoNotOptimize(FormatByteSize(bytes));
}
BENCHMARK(BM_FormatByteSize)
    ->ArgName("bytes")
    ->Arg(532)
    ->Arg(1331)
    ->Arg(23450)
    ->Arg(2390753)
    ->Arg(2394444555LL)
    ->Arg(1LL << 50);

}  // namespace
}  // namespace velbrook
