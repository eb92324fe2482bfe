#pragma once
// Two blocks passed back and forth between the thread that reads the source and the thread
// that writes the target, so that reading the next block overlaps writing this one: two disks
// (or a decompressor and a disk) work at once instead of taking turns.
//
// Contract: one reader thread calls NextToFill/Filled, one writer thread calls
// NextToEmpty/Emptied, each strictly in turn. Blocks reach the writer in the order they were
// filled. Close() may be called from either side at any time: from then on NextToFill returns
// null at once, so a reader waiting for a free block ends; a block already filled can still be
// taken. The writer must not wait for a block after it has closed the handoff.

#include <array>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace velbrook {

template <class Block>
class BlockHandoff {
 public:
  explicit BlockHandoff(std::array<Block*, 2> blocks) : Blocks(blocks) {}

  // The next block for the reader to fill; waits while the writer still holds both.
  // Null once the handoff is closed.
  [[nodiscard]] Block* NextToFill() {
    std::unique_lock lock(Guard);
    Changed.wait(lock, [this] { return Closed || FullCount < Blocks.size(); });
    return Closed ? nullptr : Blocks[FillIndex];
  }

  void Filled() {
    {
      const std::lock_guard lock(Guard);
      FillIndex = (FillIndex + 1) % Blocks.size();
      ++FullCount;
    }
    Changed.notify_all();
  }

  // The oldest filled block; waits until the reader has filled it.
  [[nodiscard]] Block* NextToEmpty() {
    std::unique_lock lock(Guard);
    Changed.wait(lock, [this] { return FullCount > 0; });
    return Blocks[EmptyIndex];
  }

  void Emptied() {
    {
      const std::lock_guard lock(Guard);
      EmptyIndex = (EmptyIndex + 1) % Blocks.size();
      --FullCount;
    }
    Changed.notify_all();
  }

  void Close() {
    {
      const std::lock_guard lock(Guard);
      Closed = true;
    }
    Changed.notify_all();
  }

 private:
  const std::array<Block*, 2> Blocks;
  std::mutex Guard;
  std::condition_variable Changed;
  std::size_t FillIndex = 0;
  std::size_t EmptyIndex = 0;
  std::size_t FullCount = 0;
  bool Closed = false;
};

}  // namespace velbrook
