// Debian carries no cryptography library with Ed25519 for the Windows cross build, and the
// system's own (CNG) has none: this build signs and verifies nothing, and says so.
#include "platform/Ed25519.h"

namespace ordevan::platform {
namespace {
constexpr const char* kUnavailable = "this build of the console has no Ed25519 signatures";
}

bool Ed25519Available() { return false; }

Ed25519PrivateKey::~Ed25519PrivateKey() = default;
Ed25519PrivateKey::Ed25519PrivateKey(Ed25519PrivateKey&& other) noexcept
    : seed_(other.seed_), public_(other.public_) {}

std::optional<Ed25519PrivateKey> Ed25519PrivateKey::Generate(std::string& error) {
  error = kUnavailable;
  return std::nullopt;
}

std::optional<Ed25519PrivateKey> Ed25519PrivateKey::FromPem(std::string_view, const std::string*,
                                                            std::string& error) {
  error = kUnavailable;
  return std::nullopt;
}

std::optional<std::string> Ed25519PrivateKey::ToPem(const std::string*, std::string& error) const {
  error = kUnavailable;
  return std::nullopt;
}

std::optional<Ed25519Signature> Ed25519PrivateKey::Sign(std::span<const uint8_t>,
                                                        std::string& error) const {
  error = kUnavailable;
  return std::nullopt;
}

bool PemNeedsPassphrase(std::string_view pem) {
  return pem.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string_view::npos;
}

std::optional<Ed25519PublicKey> PublicKeyFromPem(std::string_view, std::string& error) {
  error = kUnavailable;
  return std::nullopt;
}

std::string PublicKeyToPem(const Ed25519PublicKey&) { return {}; }

bool VerifyEd25519(const Ed25519PublicKey&, std::span<const uint8_t>, const Ed25519Signature&) {
  return false;
}

}  // namespace ordevan::platform
