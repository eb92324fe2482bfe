#pragma once
// SHA-256 of a job's bytes, computed on a thread of its own beside the copy, so that hashing
// one block overlaps writing it instead of adding to it.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/system/sha256_hash.h"

namespace velbrook {

class BackgroundSha256 {
 public:
  // Throws std::system_error when the thread cannot start, std::runtime_error when the hash
  // cannot be set up.
  BackgroundSha256();
  ~BackgroundSha256();
  BackgroundSha256(const BackgroundSha256&) = delete;
  BackgroundSha256& operator=(const BackgroundSha256&) = delete;

  // Hands over the next `length` bytes. They must stay unchanged until Wait() has returned;
  // a second Add before that waits for the first.
  void Add(const void* data, std::size_t length);
  // Returns once the bytes last handed over are in the hash.
  void Wait();
  // The digest of every byte handed over, as 64 lowercase hex digits. Ends the hash.
  [[nodiscard]] std::string Finish();

 private:
  void Run();

  std::unique_ptr<Sha256Hash> Hash;
  std::mutex Guard;
  std::condition_variable Changed;
  const void* Pending = nullptr;
  std::size_t PendingLength = 0;
  bool Busy = false;
  bool Ending = false;
  std::thread Worker;
};

// The SHA-256 of a whole file as 64 lowercase hex digits; empty when it could not be read (the
// report then has no line for it).
[[nodiscard]] std::string Sha256OfFile(const std::wstring& path);

}  // namespace velbrook
