/*
 * Hashes blocks on a second thread through a slot that holds one at a time: Add fills it and sets
 * Busy, Run hashes the block and clears Busy, and Wait sleeps until then. Guard covers the slot
 * and both flags, and Changed signals in both directions. Sha256OfFile does without the thread and
 * hashes on its caller's.
 */
#include "engine/job/background_sha256.h"

#include <cerrno>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/system/sha256_hash.h"
#include "engine/base/text_encoding.h"

namespace velbrook {

std::string HexOfBytes(const unsigned char* bytes, std::size_t length) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string hex;
  for (std::size_t i = 0; i < length; ++i) {
    // High four bits first: 0xA7 gives 'a' (10), then '7'.
    hex += Digits[bytes[i] >> 4];
    hex += Digits[bytes[i] & 15];
  }
  return hex;
}

BackgroundSha256::BackgroundSha256() : Hash(std::make_unique<Sha256Hash>()) {
  Worker = std::thread(&BackgroundSha256::Run, this);
}

BackgroundSha256::~BackgroundSha256() {
  {
    const std::lock_guard lock(Guard);
    Ending = true;
  }
  Changed.notify_all();
  Worker.join();
}

void BackgroundSha256::Add(const void* data, std::size_t length) {
  std::unique_lock lock(Guard);
  Changed.wait(lock, [this] { return !Busy; });
  Pending = data;
  PendingLength = length;
  Busy = true;
  lock.unlock();
  Changed.notify_all();
}

void BackgroundSha256::Wait() {
  std::unique_lock lock(Guard);
  Changed.wait(lock, [this] { return !Busy; });
}

std::string BackgroundSha256::Finish() {
  Wait();
  return Hash->Finish();
}

void BackgroundSha256::Run() {
  std::unique_lock lock(Guard);
  for (;;) {
    Changed.wait(lock, [this] { return Busy || Ending; });
    // Busy is tested before Ending, so a block still pending at destruction is hashed before the
    // thread returns.
    if (Busy) {
      const void* data = Pending;
      const std::size_t length = PendingLength;
      // Hashing runs unlocked; Busy, still true, keeps Add and Finish waiting meanwhile.
      lock.unlock();
      Hash->Add(data, length);
      lock.lock();
      Busy = false;
      Changed.notify_all();
    } else {
      return;
    }
  }
}

std::string Sha256OfFile(const std::wstring& path) {
  std::ifstream file(NativePath(path), std::ios::in | std::ios::binary);
  if (!file.is_open()) return {};
  std::unique_ptr<Sha256Hash> hash;
  try {
    hash = std::make_unique<Sha256Hash>();
  } catch (const std::runtime_error&) {
    return {};
  }
  std::vector<char> buffer(1 << 20);
  // A short last read fails but still counts: 1.5 MiB gives 1048576 bytes, then 524288.
  while (file.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || file.gcount() > 0) {
    hash->Add(buffer.data(), static_cast<std::size_t>(file.gcount()));
    if (file.eof()) break;
  }
  return file.bad() ? std::string() : hash->Finish();
}

}  // namespace velbrook
