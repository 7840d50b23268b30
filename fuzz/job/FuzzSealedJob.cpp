// A sealed job as it may reach a station: any bytes are either refused with a reason or verify
// into a job whose every part is what the package holds. The same bytes are also tried as a
// manifest and as a trusted-key file.
#include <cstdint>
#include <string>
#include <vector>

#include "job/Manifest.h"
#include "job/SealedJob.h"
#include "job/TrustedKeys.h"
#include "platform/Sha256.h"
#include "support/ScriptedUnit.h"

using namespace ordevan;
using ordevan::fuzzing::Require;

namespace {

// The key the seed packages are signed with (its private half is not kept).
constexpr const char* kSeedKey =
    "-----BEGIN PUBLIC KEY-----\n"
    "MCowBQYDK2VwAyEAJMA7K4FTMXNq2jiIUo2idKXzlsUIDMbvCgJpTKTIp54=\n"
    "-----END PUBLIC KEY-----\n";
constexpr int64_t kNow = 1750000000;

const job::TrustStore& Trust() {
  static const job::TrustStore trust = [] {
    job::TrustStore t;
    std::string error;
    const auto key = platform::PublicKeyFromPem(kSeedKey, error);
    Require(key.has_value());
    t.keys.push_back({job::KeyId(*key), *key, {"sealed-jobs"}, "seed.pub"});
    return t;
  }();
  return trust;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  const job::SealedJobRead read = job::VerifySealedJob(bytes, Trust(), kNow);
  Require(read.job.has_value() != read.refusal.has_value());
  if (read.refusal) Require(!read.refusal->why.empty());
  if (read.job) {
    platform::Sha256 hash;
    hash.Update(data, size);
    job::Sha256Digest digest{};
    Require(hash.Finish(digest) && digest == read.job->PackageSha256());
    const job::Manifest& m = read.job->ManifestOf();
    Require(read.job->JobText().size() == m.job.size);
    for (const job::ManifestFile& f : m.files) {
      const auto file = read.job->DataFile(f.name);
      Require(file.has_value() && file->size() == f.size);
    }
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  if (const auto manifest = job::ParseManifest(text, error)) {
    Require(job::ManifestText(*manifest) == text);
  }
  platform::Ed25519PublicKey key{};
  std::vector<std::string> purposes;
  if (job::ParseTrustedKeyFile(text, key, purposes, error)) Require(!purposes.empty());
  return 0;
}
