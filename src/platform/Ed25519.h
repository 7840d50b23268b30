#pragma once
// Ed25519 signatures and their key files, from the system's cryptography library (OpenSSL 3 on
// POSIX). The key files are the standard PEM forms: PKCS#8 "PRIVATE KEY" (or, with a
// passphrase, "ENCRYPTED PRIVATE KEY": PBES2, PBKDF2-HMAC-SHA256, AES-256-CBC) and the
// SubjectPublicKeyInfo "PUBLIC KEY", so other tools read and write them too.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ordevan::platform {

inline constexpr std::size_t kEd25519KeySize = 32;
inline constexpr std::size_t kEd25519SignatureSize = 64;

using Ed25519PublicKey = std::array<uint8_t, kEd25519KeySize>;
using Ed25519Signature = std::array<uint8_t, kEd25519SignatureSize>;

// False on a build without the library (Windows, for now); every call below then fails and
// says why.
bool Ed25519Available();

// A private key, held only in this object and wiped when it goes.
class Ed25519PrivateKey {
 public:
  ~Ed25519PrivateKey();
  Ed25519PrivateKey(const Ed25519PrivateKey&) = delete;
  Ed25519PrivateKey& operator=(const Ed25519PrivateKey&) = delete;
  Ed25519PrivateKey(Ed25519PrivateKey&& other) noexcept;
  Ed25519PrivateKey& operator=(Ed25519PrivateKey&& other) = delete;

  // A new key from the system's random source.
  static std::optional<Ed25519PrivateKey> Generate(std::string& error);
  // From PEM text; an encrypted key needs its passphrase (PemNeedsPassphrase tells).
  static std::optional<Ed25519PrivateKey> FromPem(std::string_view pem,
                                                  const std::string* passphrase,
                                                  std::string& error);
  // PEM text; encrypted when a passphrase is given.
  std::optional<std::string> ToPem(const std::string* passphrase, std::string& error) const;

  const Ed25519PublicKey& PublicKey() const { return public_; }
  std::optional<Ed25519Signature> Sign(std::span<const uint8_t> message, std::string& error) const;

 private:
  Ed25519PrivateKey() = default;
  std::array<uint8_t, kEd25519KeySize> seed_{};
  Ed25519PublicKey public_{};
};

// The PEM text holds an encrypted private key.
bool PemNeedsPassphrase(std::string_view pem);

std::optional<Ed25519PublicKey> PublicKeyFromPem(std::string_view pem, std::string& error);
std::string PublicKeyToPem(const Ed25519PublicKey& key);

bool VerifyEd25519(const Ed25519PublicKey& key, std::span<const uint8_t> message,
                   const Ed25519Signature& signature);

}  // namespace ordevan::platform
