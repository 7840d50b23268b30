#pragma once
// Sealed packages for the tests: a signing key, a job with two data files, and the bad
// packages the stations must refuse, built from a good one.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "job/JobPackage.h"
#include "job/SealedJob.h"
#include "job/TrustedKeys.h"
#include "platform/Ed25519.h"

namespace ordevan::jobtest {

using Bytes = std::vector<uint8_t>;

inline Bytes BytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The moment the tests verify at, and a window around it.
inline constexpr int64_t kNow = 1750000000;  // 2025-06-15T15:06:40Z

inline platform::Ed25519PrivateKey NewKey() {
  std::string error;
  auto key = platform::Ed25519PrivateKey::Generate(error);
  EXPECT_TRUE(key) << error;
  return std::move(*key);
}

inline job::TrustedKey Trusted(const platform::Ed25519PrivateKey& key,
                               std::vector<std::string> purposes = {"sealed-jobs"}) {
  job::TrustedKey k;
  k.key = key.PublicKey();
  k.id = job::KeyId(k.key);
  k.purposes = std::move(purposes);
  k.file = "/etc/ordevan/trusted-keys/test.pub";
  return k;
}

inline const std::string& JobText() {
  static const std::string text =
      "# line 3\nconnect\ndevice S3F94C8\nopen images/app.hex\ndownload\nprogram\n"
      "open ./images/../boot loader.bin\ndownload\n";
  return text;
}

// A data file of `size` bytes that differ from position to position.
inline Bytes Pattern(std::size_t size, uint8_t seed) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = uint8_t(i * 131 + seed);
  return b;
}

struct SealedFiles {
  Bytes app = Pattern(700, 1);
  Bytes boot = Pattern(90, 7);
  Bytes job = BytesOf(JobText());
};

inline job::SealRequest Request(const SealedFiles& f, int64_t now = kNow) {
  job::SealRequest r;
  r.jobName = "line3.job";
  r.jobText = f.job;
  r.files = {{"images/app.hex", f.app}, {"boot loader.bin", f.boot}};
  r.consoleVersion = "1.22.0";
  r.sealedAt = now - 3600;
  r.notBefore = now - 86400;
  r.notAfter = now + 86400;
  r.quota = 500;
  return r;
}

inline Bytes Seal(const job::SealRequest& r, const platform::Ed25519PrivateKey& key) {
  std::string error;
  Bytes package = job::SealJob(r, key, error);
  EXPECT_FALSE(package.empty()) << error;
  return package;
}

// A ustar header as any tar writer may make it: `type`, `name` (split into the prefix when
// `prefix` is given), `sizeField` as written.
inline std::array<uint8_t, 512> RawHeader(const std::string& name, const std::string& sizeField,
                                          char type = '0', const std::string& link = "",
                                          const std::string& prefix = "") {
  std::array<uint8_t, 512> h{};
  auto put = [&](std::size_t at, const std::string& text) {
    std::memcpy(h.data() + at, text.data(), std::min(text.size(), std::size_t(512 - at)));
  };
  put(0, name.substr(0, 100));
  put(100, "0000644");
  put(108, "0000000");
  put(116, "0000000");
  put(124, sizeField);
  put(136, "00000000000");
  h[156] = uint8_t(type);
  put(157, link);
  put(257, std::string("ustar\0" "00", 8));
  put(329, "0000000");
  put(337, "0000000");
  put(345, prefix);
  unsigned sum = 0;
  for (std::size_t i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : h[i];
  char text[8];
  std::snprintf(text, sizeof text, "%06o", sum);
  std::memcpy(h.data() + 148, text, 6);
  h[154] = 0;
  h[155] = ' ';
  return h;
}

inline std::string OctalSize(uint64_t size) {
  char text[16];
  std::snprintf(text, sizeof text, "%011llo", static_cast<unsigned long long>(size));
  return text;
}

// `package` without its two end blocks, then `header` and `content` as a tar entry, then the
// end blocks again.
inline Bytes Appended(const Bytes& package, const std::array<uint8_t, 512>& header,
                      const Bytes& content) {
  Bytes out(package.begin(), package.end() - 1024);
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), content.begin(), content.end());
  out.resize((out.size() + 511) / 512 * 512, 0);
  out.resize(out.size() + 1024, 0);
  return out;
}

// The package's entries, changed by `edit`, written again.
inline Bytes Repacked(const Bytes& package,
                      const std::function<void(std::vector<job::PackageEntry>&)>& edit) {
  job::ContainerRead read = job::ReadPackage(package);
  EXPECT_FALSE(read.refusal);
  edit(read.entries);
  std::string error;
  Bytes out = job::WritePackage(read.entries, error);
  EXPECT_FALSE(out.empty()) << error;
  return out;
}

// One bad package: what it is, how it is made from the good one and the keys, and the fault
// it must be refused for.
struct BadPackage {
  std::string what;
  job::SealFault fault;
  std::string reason;  // a part of the refusal's text
  // The package, made from a good one sealed by `key`; `other` is a second key.
  std::function<Bytes(const Bytes& good, const platform::Ed25519PrivateKey& key,
                      const platform::Ed25519PrivateKey& other)>
      make;
};

// Every refusal the stations owe, at time `now`: the trust they verify with trusts `key` for
// sealed jobs and `other` for firmware only; the good package was sealed for `now`. The time
// window misses `now` by `margin` seconds (a run in another process verifies a little later).
inline std::vector<BadPackage> BadPackages(int64_t now = kNow, int64_t margin = 1) {
  using job::SealFault;
  // Storage for the contents of added entries, alive as long as the packages are made.
  static const Bytes kExtra = BytesOf("not in the manifest\n");
  return {
      {"truncated in the middle of a file", SealFault::kTruncated, "truncated",
       [](const Bytes& good, auto&, auto&) { return Bytes(good.begin(), good.begin() + 2600); }},
      {"truncated before its end blocks", SealFault::kTruncated, "truncated",
       [](const Bytes& good, auto&, auto&) { return Bytes(good.begin(), good.end() - 512); }},
      {"an extra file", SealFault::kExtraFile, "extra file",
       [](const Bytes& good, auto&, auto&) {
         return Repacked(good, [](auto& e) { e.push_back({"files/extra.bin", kExtra}); });
       }},
      {"a missing file", SealFault::kMissingFile, "missing",
       [](const Bytes& good, auto&, auto&) {
         return Repacked(good, [](auto& e) { e.pop_back(); });
       }},
      {"two files of one name", SealFault::kDuplicate, "two files named",
       [](const Bytes& good, auto&, auto&) {
         return Repacked(good, [](auto& e) { e.push_back(e.back()); });
       }},
      {"a path with ..", SealFault::kUnsafePath, "\"..\"",
       [](const Bytes& good, auto&, auto&) {
         return Appended(good, RawHeader("files/../../etc/cron.d/x", OctalSize(kExtra.size())),
                         kExtra);
       }},
      {"an absolute path", SealFault::kUnsafePath, "absolute path",
       [](const Bytes& good, auto&, auto&) {
         return Appended(good, RawHeader("/etc/cron.d/x", OctalSize(kExtra.size())), kExtra);
       }},
      {"a symlink", SealFault::kLink, "symbolic link",
       [](const Bytes& good, auto&, auto&) {
         return Appended(good, RawHeader("files/images/app.hex", OctalSize(0), '2', "/etc/passwd"),
                         {});
       }},
      {"a hard link", SealFault::kLink, "hard link",
       [](const Bytes& good, auto&, auto&) {
         return Appended(good, RawHeader("files/other", OctalSize(0), '1', "manifest"), {});
       }},
      {"a manifest that is not the signed one", SealFault::kBadSignature,
       "not the one the key",
       [](const Bytes& good, auto&, auto&) {
         static std::string manifest;
         return Repacked(good, [](auto& e) {
           manifest.assign(reinterpret_cast<const char*>(e[0].bytes.data()), e[0].bytes.size());
           manifest.replace(manifest.find("quota 500"), 9, "quota 900");
           e[0].bytes = {reinterpret_cast<const uint8_t*>(manifest.data()), manifest.size()};
         });
       }},
      {"a signature by a key trusted for another purpose", SealFault::kWrongPurpose,
       "trusts for firmware, not for sealed-jobs",
       [now](const Bytes&, auto&, const platform::Ed25519PrivateKey& other) {
         static SealedFiles files;
         return Seal(Request(files, now), other);
       }},
      {"a huge declared size", SealFault::kTooLarge, "declares 8589934591 bytes",
       [](const Bytes& good, auto&, auto&) {
         return Appended(good, RawHeader("files/bomb.bin", "77777777777"), {});
       }},
      {"a size in the binary form", SealFault::kTooLarge, "8 GiB or more",
       [](const Bytes& good, auto&, auto&) {
         const std::string binary("\x80\0\0\0\0\0\0\x10\0\0\0\0", 12);
         return Appended(good, RawHeader("files/bomb.bin", binary), {});
       }},
      {"an unknown key", SealFault::kUnknownKey, "unknown key",
       [now](const Bytes&, auto&, auto&) {
         static SealedFiles files;
         return Seal(Request(files, now), NewKey());
       }},
      {"a bad signature", SealFault::kBadSignature, "bad signature",
       [](const Bytes& good, auto&, auto&) {
         static Bytes signature;
         return Repacked(good, [](auto& e) {
           signature.assign(e[1].bytes.begin(), e[1].bytes.end());
           signature[10] ^= 0x20;
           e[1].bytes = signature;
         });
       }},
      {"a file whose hash differs", SealFault::kHashMismatch, "SHA-256",
       [](const Bytes& good, auto&, auto&) {
         static Bytes changed;
         return Repacked(good, [](auto& e) {
           changed.assign(e[3].bytes.begin(), e[3].bytes.end());
           std::swap(changed[100], changed[101]);  // the byte sum stays
           e[3].bytes = changed;
         });
       }},
      {"another package's files under a good manifest", SealFault::kHashMismatch, "SHA-256",
       [now](const Bytes& good, const platform::Ed25519PrivateKey& key, auto&) {
         static SealedFiles files;
         static Bytes other;
         files.app = Pattern(700, 99);
         other = Seal(Request(files, now), key);
         return Repacked(good, [](auto& e) {
           const job::ContainerRead read = job::ReadPackage(other);
           e[3].bytes = read.entries[3].bytes;
         });
       }},
      {"expired", SealFault::kExpired, "expired",
       [now, margin](const Bytes&, const platform::Ed25519PrivateKey& key, auto&) {
         static SealedFiles files;
         job::SealRequest r = Request(files, now);
         r.notAfter = now - margin;
         return Seal(r, key);
       }},
      {"not yet valid", SealFault::kNotYetValid, "not yet valid",
       [now, margin](const Bytes&, const platform::Ed25519PrivateKey& key, auto&) {
         static SealedFiles files;
         job::SealRequest r = Request(files, now);
         r.notBefore = now + margin;
         return Seal(r, key);
       }},
      {"bytes after its end", SealFault::kDamaged, "after its end",
       [](const Bytes& good, auto&, auto&) {
         Bytes b = good;
         b.resize(b.size() + 512, 0);
         return b;
       }},
      {"no package at all", SealFault::kNotPackage, "not a sealed job package",
       [](const Bytes&, auto&, auto&) { return BytesOf(std::string(2048, 'x')); }},
  };
}

}  // namespace ordevan::jobtest
