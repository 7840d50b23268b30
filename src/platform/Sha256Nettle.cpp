/*
 * Passes each call straight to a nettle context; these nettle functions report no errors, so
 * Finish always returns true.
 */
#include "platform/Sha256.h"

#include <nettle/sha2.h>

namespace ordevan::platform {

struct Sha256::Impl {
  sha256_ctx context;
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) { sha256_init(&impl_->context); }
// Defined here because unique_ptr needs the complete Impl to delete it.
Sha256::~Sha256() = default;

void Sha256::Update(const uint8_t* bytes, std::size_t count) {
  sha256_update(&impl_->context, count, bytes);
}

bool Sha256::Finish(std::array<uint8_t, 32>& digest) {
  sha256_digest(&impl_->context, digest.size(), digest.data());
  return true;
}

}  // namespace ordevan::platform
