#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>

#include "platform/Ed25519.h"

namespace ordevan::platform {
namespace {

// PBKDF2 rounds for an encrypted key file: a guessed passphrase costs a fraction of a second,
// which a seal pays once.
constexpr int kKeyFileIterations = 600000;

struct Freer {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
  void operator()(PKCS8_PRIV_KEY_INFO* p) const { PKCS8_PRIV_KEY_INFO_free(p); }
  void operator()(X509_SIG* p) const { X509_SIG_free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Freer>;

// The library's own words for the last failure, or `fallback`.
std::string LibraryError(const std::string& fallback) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return fallback;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return fallback + " (" + text + ")";
}

Owned<BIO> ReadBio(std::string_view text) {
  return Owned<BIO>(BIO_new_mem_buf(text.data(), int(text.size())));
}

std::string BioText(BIO* bio) {
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  return length > 0 ? std::string(data, std::size_t(length)) : std::string();
}

int GivePassphrase(char* buffer, int size, int /*writing*/, void* user) {
  const auto* passphrase = static_cast<const std::string*>(user);
  if (!passphrase || passphrase->size() > std::size_t(size)) return -1;
  passphrase->copy(buffer, passphrase->size());
  return int(passphrase->size());
}

Owned<EVP_PKEY> PrivateKeyOf(const std::array<uint8_t, kEd25519KeySize>& seed) {
  return Owned<EVP_PKEY>(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
}

}  // namespace

bool Ed25519Available() { return true; }

Ed25519PrivateKey::~Ed25519PrivateKey() { OPENSSL_cleanse(seed_.data(), seed_.size()); }

Ed25519PrivateKey::Ed25519PrivateKey(Ed25519PrivateKey&& other) noexcept
    : seed_(other.seed_), public_(other.public_) {
  OPENSSL_cleanse(other.seed_.data(), other.seed_.size());
}

std::optional<Ed25519PrivateKey> Ed25519PrivateKey::Generate(std::string& error) {
  Owned<EVP_PKEY> pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  if (!pkey) {
    error = LibraryError("no Ed25519 key could be made");
    return std::nullopt;
  }
  Ed25519PrivateKey key;
  std::size_t seedLength = key.seed_.size(), publicLength = key.public_.size();
  if (EVP_PKEY_get_raw_private_key(pkey.get(), key.seed_.data(), &seedLength) != 1 ||
      EVP_PKEY_get_raw_public_key(pkey.get(), key.public_.data(), &publicLength) != 1 ||
      seedLength != key.seed_.size() || publicLength != key.public_.size()) {
    error = LibraryError("the new key could not be read back");
    return std::nullopt;
  }
  return key;
}

bool PemNeedsPassphrase(std::string_view pem) {
  return pem.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string_view::npos;
}

std::optional<Ed25519PrivateKey> Ed25519PrivateKey::FromPem(std::string_view pem,
                                                            const std::string* passphrase,
                                                            std::string& error) {
  ERR_clear_error();
  Owned<BIO> in = ReadBio(pem);
  // The callback, not a default prompt: the library must never read the terminal itself.
  Owned<EVP_PKEY> pkey(in ? PEM_read_bio_PrivateKey(in.get(), nullptr, GivePassphrase,
                                                    const_cast<std::string*>(passphrase))
                          : nullptr);
  if (!pkey) {
    error = PemNeedsPassphrase(pem) ? "the passphrase does not open the key, or the key is damaged"
                                    : "no private key in PEM form";
    ERR_clear_error();
    return std::nullopt;
  }
  if (EVP_PKEY_get_id(pkey.get()) != EVP_PKEY_ED25519) {
    error = "the private key is no Ed25519 key";
    return std::nullopt;
  }
  Ed25519PrivateKey key;
  std::size_t seedLength = key.seed_.size(), publicLength = key.public_.size();
  if (EVP_PKEY_get_raw_private_key(pkey.get(), key.seed_.data(), &seedLength) != 1 ||
      EVP_PKEY_get_raw_public_key(pkey.get(), key.public_.data(), &publicLength) != 1 ||
      seedLength != key.seed_.size() || publicLength != key.public_.size()) {
    error = LibraryError("the private key could not be read");
    return std::nullopt;
  }
  return key;
}

std::optional<std::string> Ed25519PrivateKey::ToPem(const std::string* passphrase,
                                                    std::string& error) const {
  ERR_clear_error();
  Owned<EVP_PKEY> pkey = PrivateKeyOf(seed_);
  Owned<BIO> out(BIO_new(BIO_s_secmem()));
  if (!pkey || !out) {
    error = LibraryError("the key could not be encoded");
    return std::nullopt;
  }
  bool written = false;
  if (passphrase) {
    Owned<PKCS8_PRIV_KEY_INFO> info(EVP_PKEY2PKCS8(pkey.get()));
    Owned<X509_SIG> sealed(info ? PKCS8_encrypt_ex(-1, EVP_aes_256_cbc(), passphrase->data(),
                                                   int(passphrase->size()), nullptr, 0,
                                                   kKeyFileIterations, info.get(), nullptr,
                                                   nullptr)
                                : nullptr);
    written = sealed && PEM_write_bio_PKCS8(out.get(), sealed.get()) == 1;
  } else {
    written = PEM_write_bio_PrivateKey(out.get(), pkey.get(), nullptr, nullptr, 0, nullptr,
                                       nullptr) == 1;
  }
  if (!written) {
    error = LibraryError("the key could not be encoded");
    return std::nullopt;
  }
  return BioText(out.get());
}

std::optional<Ed25519Signature> Ed25519PrivateKey::Sign(std::span<const uint8_t> message,
                                                        std::string& error) const {
  ERR_clear_error();
  Owned<EVP_PKEY> pkey = PrivateKeyOf(seed_);
  Owned<EVP_MD_CTX> context(EVP_MD_CTX_new());
  Ed25519Signature signature{};
  std::size_t length = signature.size();
  if (!pkey || !context ||
      EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1 ||
      EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size()) !=
          1 ||
      length != signature.size()) {
    error = LibraryError("the signature could not be made");
    return std::nullopt;
  }
  return signature;
}

std::optional<Ed25519PublicKey> PublicKeyFromPem(std::string_view pem, std::string& error) {
  ERR_clear_error();
  Owned<BIO> in = ReadBio(pem);
  Owned<EVP_PKEY> pkey(in ? PEM_read_bio_PUBKEY(in.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!pkey) {
    ERR_clear_error();
    error = "no public key in PEM form";
    return std::nullopt;
  }
  if (EVP_PKEY_get_id(pkey.get()) != EVP_PKEY_ED25519) {
    error = "the public key is no Ed25519 key";
    return std::nullopt;
  }
  Ed25519PublicKey key{};
  std::size_t length = key.size();
  if (EVP_PKEY_get_raw_public_key(pkey.get(), key.data(), &length) != 1 || length != key.size()) {
    error = LibraryError("the public key could not be read");
    return std::nullopt;
  }
  return key;
}

std::string PublicKeyToPem(const Ed25519PublicKey& key) {
  Owned<EVP_PKEY> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  Owned<BIO> out(BIO_new(BIO_s_mem()));
  if (!pkey || !out || PEM_write_bio_PUBKEY(out.get(), pkey.get()) != 1) {
    ERR_clear_error();
    return {};
  }
  return BioText(out.get());
}

bool VerifyEd25519(const Ed25519PublicKey& key, std::span<const uint8_t> message,
                   const Ed25519Signature& signature) {
  Owned<EVP_PKEY> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  Owned<EVP_MD_CTX> context(EVP_MD_CTX_new());
  const bool good =
      pkey && context &&
      EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) == 1 &&
      EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(),
                       message.size()) == 1;
  ERR_clear_error();
  return good;
}

}  // namespace ordevan::platform
