/*
 * Seals a job and its data files into one signed package, and turns package bytes back into a
 * SealedJob only after a chain of checks. VerifySealedJob runs on bytes in memory: container
 * first, then manifest, key, signature, file list, hashes and time window, with the first failure
 * ending the run as a SealRefusal. The resulting job owns the package buffer and keeps offsets
 * into it, so its text and data files are views of the very bytes that were hashed. When a reader
 * needs a path, CopyDataFile writes such a view to a scratch folder, and the copy's Unchanged can
 * later hash the file again. SealJob goes the other way and builds entries in the order
 * VerifySealedJob demands, sharing the digest, name and signed-message helpers with it.
 */
#include "job/SealedJob.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "job/FileBytes.h"
#include "platform/FileCalls.h"
#include "platform/Paths.h"
#include "platform/Sha256.h"

namespace ordevan::job {

// SealedJob has no public way to set its fields; this friend fills them in one step. The slices
// must be offsets into the same buffer that is passed as `package`, and `files` must run parallel
// to the manifest's file list, because DataFile uses one index for both.
struct SealedJobAccess {
  static SealedJob& Fill(SealedJob& job, std::vector<uint8_t>&& package, Manifest&& manifest,
                         const Sha256Digest& digest, std::string signerFile,
                         SealedJob::Slice jobSlice, std::vector<SealedJob::Slice> files) {
    job.package_ = std::move(package);
    job.manifest_ = std::move(manifest);
    job.packageSha256_ = digest;
    job.signerFile_ = std::move(signerFile);
    job.job_ = jobSlice;
    job.files_ = std::move(files);
    return job;
  }
};

namespace {

namespace fs = std::filesystem;

// Yields nothing when the hash cannot be finished, so callers can tell a failed computation from a
// digest that merely differs.
std::optional<Sha256Digest> DigestOf(std::span<const uint8_t> bytes) {
  platform::Sha256 hash;
  hash.Update(bytes.data(), bytes.size());
  Sha256Digest d{};
  if (!hash.Finish(d)) return std::nullopt;
  return d;
}

// Sealing and verifying both build the signed bytes here. Any change to the prefix or its order
// makes every package sealed earlier fail its signature check. The prefix is copied by its length,
// so its closing zero byte is signed too: 28 bytes, then the manifest.
std::vector<uint8_t> SignedMessage(std::string_view manifest) {
  std::vector<uint8_t> message(kSignatureContext.begin(), kSignatureContext.end());
  message.insert(message.end(), manifest.begin(), manifest.end());
  return message;
}

// Container faults map one to one onto the refusals callers see. A new ContainerFault needs its
// own case here, or it is reported as kDamaged by the return after the switch.
SealFault FaultOf(ContainerFault fault) {
  switch (fault) {
    case ContainerFault::kTruncated: return SealFault::kTruncated;
    case ContainerFault::kDamaged: return SealFault::kDamaged;
    case ContainerFault::kNotPackage: return SealFault::kNotPackage;
    case ContainerFault::kLink: return SealFault::kLink;
    case ContainerFault::kNotFile: return SealFault::kNotFile;
    case ContainerFault::kUnsafePath: return SealFault::kUnsafePath;
    case ContainerFault::kDuplicate: return SealFault::kDuplicate;
    case ContainerFault::kTooLarge: return SealFault::kTooLarge;
    case ContainerFault::kTooMany: return SealFault::kTooMany;
  }
  return SealFault::kDamaged;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : ", ") + w;
  return out;
}

// A view without a copy: it is valid only as long as the buffer behind `bytes` lives.
std::string_view Text(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::string_view SealFaultName(SealFault fault) {
  switch (fault) {
    case SealFault::kUnreadable: return "unreadable";
    case SealFault::kNotPackage: return "not-a-package";
    case SealFault::kTruncated: return "truncated";
    case SealFault::kDamaged: return "damaged";
    case SealFault::kLink: return "link";
    case SealFault::kNotFile: return "not-a-file";
    case SealFault::kUnsafePath: return "unsafe-path";
    case SealFault::kDuplicate: return "duplicate-name";
    case SealFault::kTooLarge: return "too-large";
    case SealFault::kTooMany: return "too-many-files";
    case SealFault::kManifest: return "manifest";
    case SealFault::kMissingFile: return "missing-file";
    case SealFault::kExtraFile: return "extra-file";
    case SealFault::kUnknownKey: return "unknown-key";
    case SealFault::kWrongPurpose: return "wrong-purpose";
    case SealFault::kBadSignature: return "bad-signature";
    case SealFault::kHashMismatch: return "hash-mismatch";
    case SealFault::kNotYetValid: return "not-yet-valid";
    case SealFault::kExpired: return "expired";
    case SealFault::kUnsupported: return "unsupported";
  }
  return "damaged";
}

// Works on the text alone and never asks the disk, so a link or a missing folder has no influence.
// For example "images/../fw/./app.hex" pushes "images", drops it at "..", pushes "fw", skips ".",
// pushes "app.hex" and gives "fw/app.hex". Empty parts are skipped as well, so "fw//app.hex" gives
// the same name.
std::optional<std::string> PackageFileName(std::string_view nameInJob) {
  if (nameInJob.empty() || nameInJob.front() == '/') return std::nullopt;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = nameInJob.find('/', start);
    const std::string_view part = nameInJob.substr(
        start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part == "..") {
      // A ".." with nothing left to take back would climb above the job's folder: "a/../../b"
      // fails at its second "..", although a later part goes down again.
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::string name;
  for (const std::string_view part : parts) {
    if (!name.empty()) name += '/';
    name += part;
  }
  // The check runs on the full entry name, with the folder in front, because that is what the
  // container stores.
  if (EntryNameProblem(std::string(kFilesFolder) + name)) return std::nullopt;
  return name;
}

std::string_view SealedJob::JobText() const {
  return Text(std::span<const uint8_t>(package_).subspan(job_.offset, job_.size));
}

// The asked name is normalised first, so "./app.hex" finds the stored "app.hex". Index i means the
// same file in manifest_.files and files_. The span points into package_ and must not outlive this
// job.
std::optional<std::span<const uint8_t>> SealedJob::DataFile(std::string_view nameInJob) const {
  const auto name = PackageFileName(nameInJob);
  if (!name) return std::nullopt;
  for (std::size_t i = 0; i < manifest_.files.size(); ++i) {
    if (manifest_.files[i].name == *name) {
      return std::span<const uint8_t>(package_).subspan(files_[i].offset, files_[i].size);
    }
  }
  return std::nullopt;
}

std::vector<std::string> SealedJob::DataFileNames() const {
  std::vector<std::string> names;
  for (const ManifestFile& f : manifest_.files) names.push_back(f.name);
  return names;
}

// Looks the file up before touching the disk, so an unknown name leaves nothing behind. From the
// moment folder_ is set, each early return destroys `copy`, whose destructor removes the folder
// and whatever was written into it.
std::unique_ptr<PrivateCopy> SealedJob::CopyDataFile(std::string_view nameInJob,
                                                     std::string& error) const {
  const auto bytes = DataFile(nameInJob);
  if (!bytes) {
    error = "the package holds no data file \"" + std::string(nameInJob) + "\"";
    return nullptr;
  }
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) {
    error = "no temporary folder: " + ec.message();
    return nullptr;
  }
  // The constructor is private and open to SealedJob as a friend; std::make_unique could not call
  // it.
  std::unique_ptr<PrivateCopy> copy(new PrivateCopy());
  copy->folder_ = platform::CreateScratchDirectory(platform::Utf8FromPath(base / "ordevan-sealed-"));
  if (copy->folder_.empty()) {
    error = "no private folder could be made in " + platform::Utf8FromPath(base);
    return nullptr;
  }
  // Dereferencing is fine here because DataFile has already normalised the same name successfully.
  const std::string name = *PackageFileName(nameInJob);
  // Only the last part of the name is used, so no subfolders are needed: "fw/app.hex" becomes
  // "app.hex". Without a slash, rfind gives npos, and npos + 1 wraps to 0, which keeps the whole
  // name.
  copy->path_ = platform::Utf8FromPath(platform::PathFromUtf8(copy->folder_) /
                                       platform::PathFromUtf8(name.substr(name.rfind('/') + 1)));
  // Size and digest come from the verified bytes in memory, not from the file once written, so
  // Unchanged compares the disk with what was verified.
  copy->size_ = bytes->size();
  copy->sha256_ = *DigestOf(*bytes);
  // Exclusive creation makes the open fail if something already has this name, rather than write
  // into it.
  const int fd = platform::OpenFd(copy->path_,
                                  platform::kOpenWrite | platform::kOpenCreate |
                                      platform::kOpenExclusive | platform::kOpenNoFollow,
                                  0600);
  bool written = fd >= 0;
  int code = fd < 0 ? errno : 0;
  // One write may take fewer bytes than asked, so `at` advances by what was really written: with
  // 100 bytes and a first write of 60, the second starts at 60 and asks for 40. An interrupted
  // call is repeated from the same place, and an empty file skips the loop.
  for (std::size_t at = 0; written && at < bytes->size();) {
    const long long n = platform::WriteFd(fd, bytes->data() + at, bytes->size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      code = errno;
      written = false;
      break;
    }
    at += std::size_t(n);
  }
  // The file is closed even after a failed write, but a close error counts only if the writing had
  // succeeded, so the first error is the one reported.
  if (fd >= 0 && platform::CloseFd(fd) != 0 && written) {
    code = errno;
    written = false;
  }
  if (!written) {
    // A write that returns 0 may leave errno at 0; EIO then stands in, so the message does not
    // describe success.
    error = copy->path_ + ": " + std::generic_category().message(code != 0 ? code : EIO);
    return nullptr;  // the copy's destructor removes what was made
  }
  return copy;
}

// An empty folder_ means that no folder was made. The error code overload keeps remove_all from
// throwing file system errors out of a destructor; a failed removal goes unreported.
PrivateCopy::~PrivateCopy() {
  if (folder_.empty()) return;
  std::error_code ec;
  fs::remove_all(platform::PathFromUtf8(folder_), ec);
}

// Reads in chunks, so the memory used does not grow with the file. False covers both a file that
// differs and one that could not be read; `why` tells them apart.
bool PrivateCopy::Unchanged(std::string& why) const {
  const int fd = platform::OpenFd(path_, platform::kOpenRead | platform::kOpenNoFollow);
  if (fd < 0) {
    why = path_ + ": " + std::generic_category().message(errno);
    return false;
  }
  platform::Sha256 hash;
  std::vector<uint8_t> chunk(64 * 1024);
  uint64_t total = 0;
  bool readOk = true;
  for (;;) {
    const long long n = platform::ReadFd(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      readOk = false;
      break;
    }
    if (n == 0) break;
    total += uint64_t(n);
    hash.Update(chunk.data(), std::size_t(n));
  }
  platform::CloseFd(fd);
  Sha256Digest d{};
  if (!readOk || !hash.Finish(d)) {
    why = path_ + ": it could not be read again";
    return false;
  }
  if (total != size_ || d != sha256_) {
    why = path_ + ": it changed after the package was verified";
    return false;
  }
  return true;
}

SealedJobRead VerifySealedJob(std::vector<uint8_t> package, const TrustStore& trust, int64_t now) {
  SealedJobRead read;
  // Moves `read` out, so each use must be returned at once and `read` not touched afterwards.
  auto refuse = [&](SealFault fault, std::string why) {
    read.refusal = SealRefusal{fault, std::move(why)};
    return std::move(read);
  };
  if (!platform::Ed25519Available()) {
    return refuse(SealFault::kUnsupported,
                  "this build of the console cannot check the signatures of sealed jobs");
  }
  // The entries' bytes are views into `package`. The buffer must stay unmoved and unmodified until
  // the slices below are computed from them.
  const ContainerRead container = ReadPackage(package);
  if (container.refusal) return refuse(FaultOf(container.refusal->fault), container.refusal->why);
  const std::vector<PackageEntry>& entries = container.entries;
  if (entries.empty() || entries[0].name != kManifestEntry) {
    return refuse(SealFault::kManifest, "the package does not start with its manifest");
  }
  if (entries.size() < 2 || entries[1].name != kSignatureEntry) {
    return refuse(SealFault::kBadSignature, "the package holds no signature after its manifest");
  }
  if (entries[1].bytes.size() != platform::kEd25519SignatureSize) {
    return refuse(SealFault::kBadSignature, "the signature is not the 64 bytes of an Ed25519 one");
  }
  std::string error;
  const std::string_view manifestText = Text(entries[0].bytes);
  // The manifest has to be parsed before the signature is checked, since it names the signer.
  // Until VerifyEd25519 succeeds its fields are mere claims, used only to pick a key and word a
  // refusal.
  auto manifest = ParseManifest(manifestText, error);
  if (!manifest) return refuse(SealFault::kManifest, error);

  const std::vector<const TrustedKey*> candidates = trust.Find(manifest->signer);
  if (candidates.empty()) {
    std::string why = "signed by the unknown key " + manifest->signer +
                      ": no trusted-key folder holds it (" +
                      (trust.folders.empty() ? std::string("none to look in")
                                             : Joined(trust.folders)) +
                      ")";
    if (!trust.problems.empty()) why += "; not taken: " + Joined(trust.problems);
    return refuse(SealFault::kUnknownKey, why);
  }
  const TrustedKey* signer = nullptr;
  // The same key id may be found more than once with different purposes. The first entry that
  // allows sealed jobs wins, so one that lacks the purpose does not block a later one that has it.
  for (const TrustedKey* k : candidates) {
    if (std::find(k->purposes.begin(), k->purposes.end(), kSealedJobsPurpose) !=
        k->purposes.end()) {
      signer = k;
      break;
    }
  }
  if (!signer) {
    return refuse(SealFault::kWrongPurpose,
                  "signed by the key " + manifest->signer + ", which " + candidates[0]->file +
                      " trusts for " + Joined(candidates[0]->purposes) + ", not for " +
                      std::string(kSealedJobsPurpose));
  }
  // The copy into the fixed-size array relies on the size check made above.
  platform::Ed25519Signature signature{};
  std::copy(entries[1].bytes.begin(), entries[1].bytes.end(), signature.begin());
  // The signature is checked over the manifest text exactly as stored, not over text written anew
  // from the parsed fields, so a mere difference in formatting breaks it too.
  if (!platform::VerifyEd25519(signer->key, SignedMessage(manifestText), signature)) {
    return refuse(SealFault::kBadSignature,
                  "bad signature: the signature does not fit the manifest (the manifest is not "
                  "the one the key " + manifest->signer + " signed, or the signature is damaged)");
  }

  // The files the manifest names, in its order, and nothing else.
  std::vector<std::string> expected{std::string(kJobFolder) + manifest->job.name};
  for (const ManifestFile& f : manifest->files) expected.push_back(std::string(kFilesFolder) + f.name);
  // Entries 0 and 1 are the manifest and its signature, so expected[i] belongs to entries[2 + i].
  // Extra and missing files are looked for before the order, so that each gets its own refusal
  // instead of a general one about order.
  for (std::size_t i = 2; i < entries.size(); ++i) {
    if (std::find(expected.begin(), expected.end(), entries[i].name) == expected.end()) {
      return refuse(SealFault::kExtraFile,
                    "an extra file the manifest does not name: \"" + entries[i].name + "\"");
    }
  }
  for (const std::string& name : expected) {
    if (std::none_of(entries.begin() + 2, entries.end(),
                     [&](const PackageEntry& e) { return e.name == name; })) {
      return refuse(SealFault::kMissingFile,
                    "a file the manifest names is missing: \"" + name + "\"");
    }
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (entries[2 + i].name != expected[i]) {
      return refuse(SealFault::kDamaged, "the package's files are not in the manifest's order");
    }
  }
  std::vector<SealedJob::Slice> slices;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Place 0 is the job file, and place i is data file i - 1: expected[2] is described by
    // manifest->files[1].
    const ManifestFile& f = i == 0 ? manifest->job : manifest->files[i - 1];
    const std::span<const uint8_t> bytes = entries[2 + i].bytes;
    if (bytes.size() != f.size) {
      return refuse(SealFault::kHashMismatch,
                    "the file \"" + expected[i] + "\" holds " + std::to_string(bytes.size()) +
                        " bytes; the manifest says " + std::to_string(f.size));
    }
    const auto digest = DigestOf(bytes);
    if (!digest || *digest != f.sha256) {
      return refuse(SealFault::kHashMismatch, "the file \"" + expected[i] +
                                                  "\" does not have the SHA-256 the manifest "
                                                  "names");
    }
    // An offset is kept instead of a pointer, so the slice stays right wherever the buffer is
    // moved or copied with its job.
    slices.push_back({std::size_t(bytes.data() - package.data()), bytes.size()});
  }

  // Both ends of the window are included. With notBefore 1000 and notAfter 2000, 1000 and 2000
  // pass, while 999 is not yet valid and 2001 is expired. A missing bound does not limit its side.
  if (manifest->notBefore && now < *manifest->notBefore) {
    return refuse(SealFault::kNotYetValid, "not yet valid: the job may run from " +
                                               UtcTimeText(*manifest->notBefore) + "; it is " +
                                               UtcTimeText(now));
  }
  if (manifest->notAfter && now > *manifest->notAfter) {
    return refuse(SealFault::kExpired, "expired: the job could run until " +
                                           UtcTimeText(*manifest->notAfter) + "; it is " +
                                           UtcTimeText(now));
  }

  // Must be taken before the buffer is moved into the job below; it covers the whole package,
  // container and signature included.
  const auto digest = DigestOf(package);
  if (!digest) return refuse(SealFault::kUnreadable, "the package's SHA-256 could not be computed");
  read.job.emplace();
  // `expected` starts with the job file, so slices[0] exists here, and the rest match
  // manifest->files.
  std::vector<SealedJob::Slice> files(slices.begin() + 1, slices.end());
  SealedJobAccess::Fill(*read.job, std::move(package), std::move(*manifest), *digest,
                        signer->file, slices[0], std::move(files));
  return read;
}

SealedJobRead ReadSealedJob(const std::string& path, const TrustStore& trust, int64_t now) {
  std::vector<uint8_t> bytes;
  std::string error;
  const FileRead got = ReadFileBytes(path, kMaxPackageBytes, bytes, error);
  if (got != FileRead::kRead) {
    SealedJobRead read;
    read.refusal = SealRefusal{got == FileRead::kTooLarge ? SealFault::kTooLarge
                                                          : SealFault::kUnreadable,
                               "cannot read the sealed job " + error};
    return read;
  }
  return VerifySealedJob(std::move(bytes), trust, now);
}

// The request is checked first, then each file is hashed into the manifest, and the manifest is
// signed last because it must hold all the digests. An empty result always means failure.
std::vector<uint8_t> SealJob(const SealRequest& request, const platform::Ed25519PrivateKey& key,
                             std::string& error) {
  if (request.jobName.find('/') != std::string::npos ||
      EntryNameProblem(std::string(kJobFolder) + request.jobName)) {
    error = "the job file's name \"" + request.jobName + "\" cannot be stored in a package";
    return {};
  }
  if (request.jobText.size() > kMaxJobFileBytes) {
    error = "the job file is larger than " + std::to_string(kMaxJobFileBytes >> 20) + " MiB";
    return {};
  }
  if (request.files.size() > kMaxDataFiles) {
    error = "the job names more than " + std::to_string(kMaxDataFiles) + " data files";
    return {};
  }
  if (request.quota && (*request.quota == 0 || *request.quota > kMaxQuota)) {
    error = "the quota is 1 to " + std::to_string(kMaxQuota);
    return {};
  }
  // Equal bounds are allowed and leave a window of a single second.
  if (request.notBefore && request.notAfter && *request.notAfter < *request.notBefore) {
    error = "not-after is before not-before";
    return {};
  }
  Manifest m;
  m.consoleVersion = request.consoleVersion;
  m.signer = KeyId(key.PublicKey());
  m.sealedAt = request.sealedAt;
  m.notBefore = request.notBefore;
  m.notAfter = request.notAfter;
  m.quota = request.quota;
  auto describe = [&](const std::string& name, std::span<const uint8_t> bytes,
                      ManifestFile& into) {
    const auto digest = DigestOf(bytes);
    if (!digest) return false;
    into = {name, bytes.size(), *digest};
    return true;
  };
  // The first two places are held for the manifest and signature, which can be made only once the
  // files are hashed. The entries hold views, so the request, the manifest text and the signature
  // must live until WritePackage returns.
  std::vector<PackageEntry> entries(2);
  if (!describe(request.jobName, request.jobText, m.job)) {
    error = "the SHA-256 could not be computed";
    return {};
  }
  entries.push_back({std::string(kJobFolder) + request.jobName, request.jobText});
  for (const PackageEntry& f : request.files) {
    // Only names already in normal form are taken: "./app.hex" normalises to "app.hex" and is
    // refused. A name that cannot be stored yields nothing, which also compares unequal.
    if (PackageFileName(f.name) != f.name) {
      error = "the data file's name \"" + f.name + "\" cannot be stored in a package";
      return {};
    }
    // Runs before this file joins m.files; otherwise it would find itself.
    for (const ManifestFile& earlier : m.files) {
      if (earlier.name == f.name) {
        error = "the data file \"" + f.name + "\" is given twice";
        return {};
      }
    }
    m.files.emplace_back();
    if (!describe(f.name, f.bytes, m.files.back())) {
      error = "the SHA-256 could not be computed";
      return {};
    }
    entries.push_back({std::string(kFilesFolder) + f.name, f.bytes});
  }
  const std::string manifest = ManifestText(m);
  std::string problem;
  // The text is read back with the parser VerifySealedJob uses, so a manifest it would refuse is
  // never signed.
  if (!ParseManifest(manifest, problem)) {
    error = "the manifest cannot be written: " + problem;
    return {};
  }
  const auto signature = key.Sign(SignedMessage(manifest), error);
  if (!signature) return {};
  const auto* manifestBytes = reinterpret_cast<const uint8_t*>(manifest.data());
  entries[0] = {std::string(kManifestEntry), {manifestBytes, manifest.size()}};
  entries[1] = {std::string(kSignatureEntry), {signature->data(), signature->size()}};
  return WritePackage(entries, error);
}

}  // namespace ordevan::job
