/*
 * Computes SHA-256 through OpenSSL, either on a worker thread fed buffer by buffer or over a whole
 * file on the calling thread. Add hands one buffer to Run by setting Busy under Guard; Run hashes
 * it and clears Busy, and Changed signals both steps. Since only one buffer is outstanding at a
 * time, buffers added from one thread are hashed in that order.
 */
#include "background_sha256.h"

#include <openssl/evp.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "text_encoding.h"

namespace velbrook {
namespace {

std::string HexOf(const unsigned char* bytes, unsigned length) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned i = 0; i < length; ++i) {
    hex += Digits[bytes[i] >> 4];
    hex += Digits[bytes[i] & 15];
  }
  return hex;
}

EVP_MD_CTX* NewSha256() {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (context == nullptr || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
    // Freeing a null context does nothing, so both failures can share this path.
    EVP_MD_CTX_free(context);
    throw std::runtime_error("SHA-256 is not available");
  }
  return context;
}

std::string FinishSha256(EVP_MD_CTX* context) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  if (EVP_DigestFinal_ex(context, digest, &length) != 1) return {};
  return HexOf(digest, length);
}

}  // namespace

struct BackgroundSha256::Context {
  EVP_MD_CTX* Evp;
};

BackgroundSha256::BackgroundSha256() : Hash(new Context{NewSha256()}) {
  try {
    Worker = std::thread(&BackgroundSha256::Run, this);
  } catch (...) {
    // The destructor does not run when a constructor throws, so the context has to be released
    // here.
    EVP_MD_CTX_free(Hash->Evp);
    delete Hash;
    throw;
  }
}

BackgroundSha256::~BackgroundSha256() {
  {
    const std::lock_guard lock(Guard);
    Ending = true;
  }
  Changed.notify_all();
  // The worker may still be hashing into the context, so it must end before the context is freed.
  Worker.join();
  EVP_MD_CTX_free(Hash->Evp);
  delete Hash;
}

// Only the pointer is kept: the buffer must stay alive and unchanged until Wait, Finish or a
// following Add has returned.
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

// Ends the digest for good: the context is not initialised again, so nothing may be added
// afterwards.
std::string BackgroundSha256::Finish() {
  Wait();
  return FinishSha256(Hash->Evp);
}

void BackgroundSha256::Run() {
  std::unique_lock lock(Guard);
  for (;;) {
    Changed.wait(lock, [this] { return Busy || Ending; });
    // Busy is tested before Ending, so a buffer already handed over is still hashed during
    // destruction.
    if (Busy) {
      const void* data = Pending;
      const std::size_t length = PendingLength;
      lock.unlock();
      (void)EVP_DigestUpdate(Hash->Evp, data, length);
      lock.lock();
      Busy = false;
      Changed.notify_all();
    } else {
      return;
    }
  }
}

std::string Sha256OfFile(const std::wstring& path, int& error) {
  error = 0;
  errno = 0;
  std::ifstream file(Utf8FromWide(path), std::ios::in | std::ios::binary);
  if (!file.is_open()) {
    // The stream gives no reason of its own, so errno, cleared before opening, is used if it was
    // set.
    error = errno != 0 ? errno : EIO;
    return {};
  }
  EVP_MD_CTX* context = nullptr;
  try {
    context = NewSha256();
  } catch (const std::runtime_error&) {
    error = ENOMEM;
    return {};
  }
  std::vector<char> buffer(1 << 20);
  // A short last read fails but still delivers bytes, which gcount reveals: 1.5 MiB arrives as
  // 1048576 and then 524288 bytes.
  while (file.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || file.gcount() > 0) {
    (void)EVP_DigestUpdate(context, buffer.data(), static_cast<std::size_t>(file.gcount()));
    if (file.eof()) break;
  }
  std::string hex;
  if (file.bad()) {
    error = EIO;
  } else {
    hex = FinishSha256(context);
  }
  EVP_MD_CTX_free(context);
  return hex;
}

}  // namespace velbrook
