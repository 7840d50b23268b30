#pragma once
// A sealed job: a job file and the data files it names, in one package (job/JobPackage.h)
// with a manifest of their SHA-256 (job/Manifest.h) and an Ed25519 signature over it by a key
// that the workstation trusts for sealed jobs (job/TrustedKeys.h). The package's entries, in
// this order:
//
//   manifest            the manifest's text
//   manifest.sig        the 64-byte Ed25519 signature of kSignatureContext + the manifest
//   job/NAME            the job file, byte for byte
//   files/NAME...       each data file, under the name the job's steps give it
//
// VerifySealedJob checks all of it in memory, before anything is sent; what it hands out is
// what it checked, never read again from the disk.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "job/JobPackage.h"
#include "job/Manifest.h"
#include "job/TrustedKeys.h"
#include "platform/Ed25519.h"

namespace ordevan::job {

inline constexpr std::string_view kManifestEntry = "manifest";
inline constexpr std::string_view kSignatureEntry = "manifest.sig";
inline constexpr std::string_view kJobFolder = "job/";
inline constexpr std::string_view kFilesFolder = "files/";
// Signed ahead of the manifest, so a signature made for anything else never passes as one.
inline constexpr std::string_view kSignatureContext{"ordevan sealed job manifest\0", 28};
inline constexpr std::string_view kPackageSuffix = ".ojob";
inline constexpr std::size_t kMaxDataFiles = kMaxPackageEntries - 3;
inline constexpr std::size_t kMaxJobFileBytes = 1024 * 1024;

// Why a package was refused. Every one is a usage error of the run that named the package.
enum class SealFault {
  kUnreadable,    // the file could not be read
  kNotPackage,    // no package at all
  kTruncated,
  kDamaged,       // its container is damaged (see ContainerFault)
  kLink,          // a symbolic or hard link inside
  kNotFile,       // a folder or another entry that is no regular file
  kUnsafePath,    // an absolute path or one with ".."
  kDuplicate,     // two files of one name
  kTooLarge,      // a declared size past the limits
  kTooMany,
  kManifest,      // no manifest, or one that is not in its form
  kMissingFile,   // a file the manifest names is not in the package
  kExtraFile,     // a file in the package the manifest does not name
  kUnknownKey,    // signed by a key no trusted-key folder holds
  kWrongPurpose,  // signed by a key trusted for something else
  kBadSignature,  // the signature does not fit the manifest
  kHashMismatch,  // a file's SHA-256 or size differs from the manifest's
  kNotYetValid,
  kExpired,
  kUnsupported,   // this build cannot check signatures
};

std::string_view SealFaultName(SealFault fault);

struct SealRefusal {
  SealFault fault;
  std::string why;
};

// A data file of a verified job on the disk, for a reader that takes a path: in a folder of
// its own (0700) under the system's temporary folder, removed with this object. Unchanged
// reads it again and compares its SHA-256 with the verified one, so a reader can confirm after
// it read the file that what it read was what was verified.
class PrivateCopy {
 public:
  ~PrivateCopy();
  PrivateCopy(const PrivateCopy&) = delete;
  PrivateCopy& operator=(const PrivateCopy&) = delete;
  const std::string& Path() const { return path_; }
  bool Unchanged(std::string& why) const;

 private:
  friend class SealedJob;
  PrivateCopy() = default;
  std::string folder_;
  std::string path_;
  uint64_t size_ = 0;
  Sha256Digest sha256_{};
};

// A package that passed every check.
class SealedJob {
 public:
  // The job file: its name (no folder) and its text as sealed.
  const std::string& JobName() const { return manifest_.job.name; }
  std::string_view JobText() const;

  // A data file's bytes by the name a step of the job gives it ("open images/app.hex"),
  // nothing when the package holds no such file.
  std::optional<std::span<const uint8_t>> DataFile(std::string_view nameInJob) const;
  // The data files' names as stored (normalised, '/' between folders).
  std::vector<std::string> DataFileNames() const;
  // A data file in a private folder, for a reader that needs a path; nothing with `error` when
  // there is no such file or it cannot be written.
  std::unique_ptr<PrivateCopy> CopyDataFile(std::string_view nameInJob, std::string& error) const;

  // The package itself, for the records.
  const Sha256Digest& PackageSha256() const { return packageSha256_; }
  std::string PackageSha256Hex() const { return HexText(packageSha256_); }
  const std::string& SignerKeyId() const { return manifest_.signer; }
  const std::string& SignerKeyFile() const { return signerFile_; }
  std::optional<uint64_t> Quota() const { return manifest_.quota; }
  std::optional<int64_t> NotBefore() const { return manifest_.notBefore; }
  std::optional<int64_t> NotAfter() const { return manifest_.notAfter; }
  int64_t SealedAt() const { return manifest_.sealedAt; }
  const std::string& ConsoleVersion() const { return manifest_.consoleVersion; }
  const Manifest& ManifestOf() const { return manifest_; }

  // Where a file lies in the package.
  struct Slice {
    std::size_t offset = 0;
    std::size_t size = 0;
  };

 private:
  friend struct SealedJobAccess;
  std::vector<uint8_t> package_;
  Manifest manifest_;
  Sha256Digest packageSha256_{};
  std::string signerFile_;
  Slice job_;
  std::vector<Slice> files_;  // in the manifest's order
};

struct SealedJobRead {
  std::optional<SealedJob> job;
  std::optional<SealRefusal> refusal;  // set exactly when job is not
};

// Checks a package in memory against the trusted keys at time `now` (seconds since 1970, UTC):
// its container, its manifest, the signer's trust and purpose, the signature, every file's size
// and SHA-256 and the time window, in that order; the first that fails is the refusal.
SealedJobRead VerifySealedJob(std::vector<uint8_t> package, const TrustStore& trust, int64_t now);
// The same for the package file at `path`, read whole first.
SealedJobRead ReadSealedJob(const std::string& path, const TrustStore& trust, int64_t now);

// The name a job's step gives a data file, as the package stores it: relative, '/' between
// folders, "." parts dropped and ".." taken back lexically. Nothing when it is absolute, climbs
// out of the job's folder, or could not be stored.
std::optional<std::string> PackageFileName(std::string_view nameInJob);

// What a package is sealed from.
struct SealRequest {
  std::string jobName;  // the job file's name, without a folder
  std::span<const uint8_t> jobText;
  // The data files, under their PackageFileName, each once.
  std::vector<PackageEntry> files;
  std::string consoleVersion;
  int64_t sealedAt = 0;
  std::optional<int64_t> notBefore;
  std::optional<int64_t> notAfter;
  std::optional<uint64_t> quota;
};

// The package's bytes; empty with `error` when the request cannot be sealed.
std::vector<uint8_t> SealJob(const SealRequest& request, const platform::Ed25519PrivateKey& key,
                             std::string& error);

}  // namespace ordevan::job
