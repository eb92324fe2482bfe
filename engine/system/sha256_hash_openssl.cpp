/*
 * Hashes the added bytes with one OpenSSL digest context that lives from construction to
 * destruction; Finish finalizes it and gives the digest as hex.
 */
#include <openssl/evp.h>

#include <stdexcept>

#include "engine/system/sha256_hash.h"

namespace velbrook {

struct Sha256Hash::State {
  EVP_MD_CTX* Evp = nullptr;
};

Sha256Hash::Sha256Hash() : Hash(new State) {
  Hash->Evp = EVP_MD_CTX_new();
  if (Hash->Evp == nullptr || EVP_DigestInit_ex(Hash->Evp, EVP_sha256(), nullptr) != 1) {
    // A constructor that throws gets no destructor call, so both allocations are released here;
    // freeing a null context does nothing.
    EVP_MD_CTX_free(Hash->Evp);
    delete Hash;
    throw std::runtime_error("SHA-256 is not available");
  }
}

Sha256Hash::~Sha256Hash() {
  EVP_MD_CTX_free(Hash->Evp);
  delete Hash;
}

void Sha256Hash::Add(const void* data, std::size_t length) { (void)EVP_DigestUpdate(Hash->Evp, data, length); }

std::string Sha256Hash::Finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  if (EVP_DigestFinal_ex(Hash->Evp, digest, &length) != 1) return {};
  return HexOfBytes(digest, length);
}

}  // namespace velbrook
