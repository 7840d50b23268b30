#pragma once
// The container of a sealed job: a POSIX ustar archive in one canonical form, so that every
// byte of a package is fixed by the names and contents of its files. Regular files only, each
// header exactly as WritePackage makes it (mode 0644, owner 0, time 0, no user or group names),
// zero padding, two zero blocks at the end and nothing after them. `tar -tvf` lists a package
// and `tar -xf` unpacks it; ReadPackage takes nothing but this form.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ordevan::job {

// What a package may hold. A header that declares more is refused before anything is read.
inline constexpr std::uint64_t kMaxPackageFileBytes = 256ull * 1024 * 1024;
inline constexpr std::uint64_t kMaxPackageBytes = kMaxPackageFileBytes + 4ull * 1024 * 1024;
inline constexpr std::size_t kMaxPackageEntries = 67;
// A ustar name: at most 155 characters of folders, a '/', and 100 of the last part.
inline constexpr std::size_t kMaxEntryName = 255;

struct PackageEntry {
  std::string name;
  std::span<const uint8_t> bytes;  // inside the package's buffer
};

// Why a package's container was refused.
enum class ContainerFault {
  kTruncated,    // it ends inside a header, a file or before its end blocks
  kDamaged,      // a header's checksum or form, the padding, bytes after the end
  kNotPackage,   // no ustar archive at all
  kLink,         // a symbolic or hard link
  kNotFile,      // a folder, a device, an extended header
  kUnsafePath,   // absolute, "..", or a name no folder on any system can hold
  kDuplicate,    // two files of one name
  kTooLarge,     // a declared size past the limits
  kTooMany,      // more entries than a package may hold
};

struct ContainerRefusal {
  ContainerFault fault;
  std::string why;
};

struct ContainerRead {
  std::vector<PackageEntry> entries;  // in archive order
  std::optional<ContainerRefusal> refusal;
};

// The entries of a package in `bytes`, which must outlive them.
ContainerRead ReadPackage(std::span<const uint8_t> bytes);

// The package of these files, in this order. Empty when a name cannot be stored (see
// EntryNameProblem) or a file is too large; `error` says which.
std::vector<uint8_t> WritePackage(const std::vector<PackageEntry>& entries, std::string& error);

// What is wrong with a name as an entry of a package: absolute, a "." or ".." part, an empty
// part, a backslash, a colon or a control character, or too long for a ustar header. Nothing
// when it is fit.
std::optional<std::string> EntryNameProblem(std::string_view name);

}  // namespace ordevan::job
