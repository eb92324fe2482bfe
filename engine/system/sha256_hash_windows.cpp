/*
 * Hashes the added bytes with a CNG hash object that is created from an opened algorithm provider.
 * Both handles live until destruction, and a failure in Add is remembered so that Finish can
 * report it as an empty text.
 */
#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>

#include "engine/system/sha256_hash.h"

namespace velbrook {

struct Sha256Hash::State {
  BCRYPT_ALG_HANDLE Algorithm = nullptr;
  BCRYPT_HASH_HANDLE Hash = nullptr;
  // Set by the first piece that CNG refuses; later bytes are then skipped, since a digest with a
  // gap would be wrong.
  bool Failed = false;
};

Sha256Hash::Sha256Hash() : Hash(new State) {
  // The provider keeps the hash object itself when no buffer is given (Windows 7 and later).
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&Hash->Algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
      !BCRYPT_SUCCESS(BCryptCreateHash(Hash->Algorithm, &Hash->Hash, nullptr, 0, nullptr, 0, 0))) {
    if (Hash->Algorithm != nullptr) BCryptCloseAlgorithmProvider(Hash->Algorithm, 0);
    delete Hash;
    throw std::runtime_error("SHA-256 is not available");
  }
}

Sha256Hash::~Sha256Hash() {
  // The hash goes before the provider it was created from.
  BCryptDestroyHash(Hash->Hash);
  BCryptCloseAlgorithmProvider(Hash->Algorithm, 0);
  delete Hash;
}

void Sha256Hash::Add(const void* data, std::size_t length) {
  // BCryptHashData takes at most 4 GiB - 1 at a time.
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (length > 0 && !Hash->Failed) {
    // Pieces of at most 1 GiB fit a ULONG: 2.5 GiB go in as 1, 1 and 0.5 GiB.
    const ULONG piece = length > 0x40000000u ? 0x40000000u : static_cast<ULONG>(length);
    Hash->Failed = !BCRYPT_SUCCESS(BCryptHashData(Hash->Hash, const_cast<PUCHAR>(bytes), piece, 0));
    bytes += piece;
    length -= piece;
  }
}

std::string Sha256Hash::Finish() {
  unsigned char digest[32];
  if (Hash->Failed || !BCRYPT_SUCCESS(BCryptFinishHash(Hash->Hash, digest, sizeof digest, 0))) return {};
  return HexOfBytes(digest, sizeof digest);
}

}  // namespace velbrook
