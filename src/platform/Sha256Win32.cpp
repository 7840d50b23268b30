/*
 * Hashes through a BCrypt provider and a hash object made from it. The constructor and Update
 * return nothing, so they record a failure in Impl, and Finish reports it.
 */
#include "platform/Sha256.h"

#include <windows.h>
#include <bcrypt.h>

namespace ordevan::platform {

struct Sha256::Impl {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  // Once a call has failed the digest can no longer be trusted.
  bool failed = false;
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  // BCrypt returns 0 on success. The || keeps a hash from being created on a provider that did not
  // open.
  if (BCryptOpenAlgorithmProvider(&impl_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0 ||
      BCryptCreateHash(impl_->algorithm, &impl_->hash, nullptr, 0, nullptr, 0, 0) != 0) {
    impl_->failed = true;
  }
}

Sha256::~Sha256() {
  // The hash goes before the provider it was created from.
  if (impl_->hash) BCryptDestroyHash(impl_->hash);
  if (impl_->algorithm) BCryptCloseAlgorithmProvider(impl_->algorithm, 0);
}

void Sha256::Update(const uint8_t* bytes, std::size_t count) {
  // BCryptHashData takes a ULONG count.
  while (count > 0 && !impl_->failed) {
    // Pieces of at most 0x40000000 bytes fit a ULONG whatever the size of size_t.
    const ULONG part = count > 0x40000000u ? 0x40000000u : ULONG(count);
    if (BCryptHashData(impl_->hash, const_cast<PUCHAR>(bytes), part, 0) != 0) impl_->failed = true;
    bytes += part;
    count -= part;
  }
}

bool Sha256::Finish(std::array<uint8_t, 32>& digest) {
  if (impl_->failed) return false;
  return BCryptFinishHash(impl_->hash, digest.data(), ULONG(digest.size()), 0) == 0;
}

}  // namespace ordevan::platform
