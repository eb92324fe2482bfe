#pragma once
// SHA-256 from the system's cryptography: OpenSSL's libcrypto on Linux (sha256_hash_openssl.cpp),
// the system's CNG provider on Windows (sha256_hash_windows.cpp).

#include <cstddef>
#include <string>

namespace velbrook {

class Sha256Hash {
 public:
  // Throws std::runtime_error "SHA-256 is not available" when the hash cannot be set up.
  Sha256Hash();
  ~Sha256Hash();
  Sha256Hash(const Sha256Hash&) = delete;
  Sha256Hash& operator=(const Sha256Hash&) = delete;

  void Add(const void* data, std::size_t length);
  // The digest of every byte added, as 64 lowercase hex digits; empty if the library failed.
  // Ends the hash.
  [[nodiscard]] std::string Finish();

 private:
  struct State;
  State* Hash;
};

// Lowercase hex digits of `length` bytes.
[[nodiscard]] std::string HexOfBytes(const unsigned char* bytes, std::size_t length);

}  // namespace velbrook
