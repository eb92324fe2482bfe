#pragma once
// Worker threads that do jobs at once and give them back in the order they were handed in:
// the parallel codecs cut a stream into pieces, and the pieces must come out in stream order.
//
// Contract:
// - `work` runs on the pool's threads, one job per thread at a time; it gets the index of its
//   thread (0 .. ThreadCount()-1), so that a codec can keep a library state per thread.
// - An exception thrown by `work` is kept with its job and thrown again by TakeOldest.
// - Submit and TakeOldest are called from one thread (the codec's caller).
// - DropAll forgets every job handed in; jobs already running finish on their threads and are
//   thrown away. The destructor stops the threads after their current job.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/base/online_cores.h"

namespace velbrook {

template <typename Job>
class OrderedWorkPool {
 public:
  using Work = std::function<void(Job& job, std::size_t thread)>;

  // `threads` 0 means one per processor online. Throws std::system_error when a thread cannot
  // start.
  OrderedWorkPool(unsigned threads, Work work) : DoWork(std::move(work)) {
    const unsigned count = threads > 0 ? threads : OnlineCores();
    try {
      for (unsigned i = 0; i < count; ++i) Threads.emplace_back(&OrderedWorkPool::Run, this, i);
    } catch (...) {
      Stop();
      throw;
    }
  }
  ~OrderedWorkPool() { Stop(); }
  OrderedWorkPool(const OrderedWorkPool&) = delete;
  OrderedWorkPool& operator=(const OrderedWorkPool&) = delete;

  [[nodiscard]] std::size_t ThreadCount() const { return Threads.size(); }

  void Submit(std::shared_ptr<Job> job) {
    auto entry = std::make_shared<Entry>();
    entry->Item = std::move(job);
    {
      const std::lock_guard lock(Guard);
      Waiting.push_back(entry);
      InOrder.push_back(std::move(entry));
    }
    WorkReady.notify_one();
  }

  // Jobs handed in and not yet taken back.
  [[nodiscard]] std::size_t InFlight() const {
    const std::lock_guard lock(Guard);
    return InOrder.size();
  }

  // The oldest job not yet taken, once its work is done: with `wait` this waits for it,
  // without it gives nullptr while it is still at work. nullptr when no job is in flight.
  [[nodiscard]] std::shared_ptr<Job> TakeOldest(bool wait) {
    std::shared_ptr<Entry> entry;
    {
      std::unique_lock lock(Guard);
      if (InOrder.empty()) return nullptr;
      if (!InOrder.front()->Done) {
        if (!wait) return nullptr;
        JobDone.wait(lock, [this] { return InOrder.front()->Done; });
      }
      entry = std::move(InOrder.front());
      InOrder.pop_front();
    }
    if (entry->Failure) std::rethrow_exception(entry->Failure);
    return std::move(entry->Item);
  }

  // Waits at most `limit` for the oldest job in flight to be done; true when it is, or when
  // none is in flight. Lets a caller that may be asked to stop wait in bounded steps.
  [[nodiscard]] bool OldestDoneWithin(std::chrono::milliseconds limit) {
    std::unique_lock lock(Guard);
    return JobDone.wait_for(lock, limit, [this] { return InOrder.empty() || InOrder.front()->Done; });
  }

  void DropAll() {
    const std::lock_guard lock(Guard);
    Waiting.clear();
    InOrder.clear();
  }

 private:
  struct Entry {
    std::shared_ptr<Job> Item;
    std::exception_ptr Failure;
    bool Done = false;
  };

  void Run(std::size_t thread) {
    std::unique_lock lock(Guard);
    for (;;) {
      WorkReady.wait(lock, [this] { return Ending || !Waiting.empty(); });
      if (Ending) return;
      const std::shared_ptr<Entry> entry = std::move(Waiting.front());
      Waiting.pop_front();
      lock.unlock();
      try {
        DoWork(*entry->Item, thread);
      } catch (...) {
        entry->Failure = std::current_exception();
      }
      lock.lock();
      entry->Done = true;
      // Only the caller waits for finished jobs, and only for the oldest.
      if (!InOrder.empty() && InOrder.front() == entry) JobDone.notify_one();
    }
  }

  void Stop() {
    {
      const std::lock_guard lock(Guard);
      Ending = true;
    }
    WorkReady.notify_all();
    for (std::thread& thread : Threads) thread.join();
    Threads.clear();
  }

  const Work DoWork;
  std::vector<std::thread> Threads;
  mutable std::mutex Guard;
  std::condition_variable WorkReady;  // a job waits for a thread, or the pool ends
  std::condition_variable JobDone;    // the oldest job in flight is done
  std::deque<std::shared_ptr<Entry>> Waiting;  // for a thread
  std::deque<std::shared_ptr<Entry>> InOrder;  // handed in and not yet taken back
  bool Ending = false;
};

}  // namespace velbrook
