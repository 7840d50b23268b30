#include "job/JobPackage.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <set>

namespace ordevan::job {
namespace {

constexpr std::size_t kBlock = 512;

// The ustar header, field by field.
constexpr std::size_t kNameAt = 0, kNameSize = 100;
constexpr std::size_t kModeAt = 100, kUidAt = 108, kGidAt = 116, kIdSize = 8;
constexpr std::size_t kSizeAt = 124, kSizeSize = 12;
constexpr std::size_t kMtimeAt = 136, kMtimeSize = 12;
constexpr std::size_t kChecksumAt = 148, kChecksumSize = 8;
constexpr std::size_t kTypeAt = 156;
constexpr std::size_t kMagicAt = 257;  // "ustar\0" and the version "00"
constexpr std::size_t kDevMajorAt = 329, kDevMinorAt = 337;
constexpr std::size_t kPrefixAt = 345, kPrefixSize = 155;
constexpr std::string_view kMagic{"ustar\0" "00", 8};

using Header = std::array<uint8_t, kBlock>;

void PutText(Header& h, std::size_t at, std::string_view text) {
  std::memcpy(h.data() + at, text.data(), text.size());
}

// `digits` octal digits and a NUL.
void PutOctal(Header& h, std::size_t at, std::size_t digits, uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*llo", int(digits), static_cast<unsigned long long>(value));
  PutText(h, at, std::string_view(text, digits));
  h[at + digits] = 0;
}

unsigned HeaderSum(const uint8_t* h) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    sum += (i >= kChecksumAt && i < kChecksumAt + kChecksumSize) ? unsigned(' ') : h[i];
  }
  return sum;
}

// Where a long name is split into the prefix and the name field: the first '/' that leaves
// both parts within their fields. npos when the whole name fits the name field, or none does.
std::size_t SplitAt(std::string_view name) {
  if (name.size() <= kNameSize) return std::string_view::npos;
  for (std::size_t at = name.find('/'); at != std::string_view::npos && at <= kPrefixSize;
       at = name.find('/', at + 1)) {
    if (name.size() - at - 1 <= kNameSize) return at;
  }
  return std::string_view::npos;
}

bool NameFits(std::string_view name) {
  return name.size() <= kNameSize || SplitAt(name) != std::string_view::npos;
}

Header CanonicalHeader(std::string_view name, uint64_t size) {
  Header h{};
  const std::size_t split = SplitAt(name);
  if (split == std::string_view::npos) {
    PutText(h, kNameAt, name);
  } else {
    PutText(h, kPrefixAt, name.substr(0, split));
    PutText(h, kNameAt, name.substr(split + 1));
  }
  PutOctal(h, kModeAt, kIdSize - 1, 0644);
  PutOctal(h, kUidAt, kIdSize - 1, 0);
  PutOctal(h, kGidAt, kIdSize - 1, 0);
  PutOctal(h, kSizeAt, kSizeSize - 1, size);
  PutOctal(h, kMtimeAt, kMtimeSize - 1, 0);
  h[kTypeAt] = '0';
  PutText(h, kMagicAt, kMagic);
  PutOctal(h, kDevMajorAt, kIdSize - 1, 0);
  PutOctal(h, kDevMinorAt, kIdSize - 1, 0);
  PutOctal(h, kChecksumAt, 6, HeaderSum(h.data()));
  h[kChecksumAt + 7] = ' ';
  return h;
}

// A field's text up to its first NUL.
std::string_view FieldText(const uint8_t* h, std::size_t at, std::size_t size) {
  const char* p = reinterpret_cast<const char*>(h + at);
  return std::string_view(p, strnlen(p, size));
}

// An octal number as tar writers put it: blanks, digits, then a NUL or blank. Nothing when the
// field holds anything else (the binary form included).
std::optional<uint64_t> FieldOctal(const uint8_t* h, std::size_t at, std::size_t size) {
  std::size_t i = 0;
  while (i < size && h[at + i] == ' ') ++i;
  uint64_t value = 0;
  std::size_t digits = 0;
  for (; i < size && h[at + i] >= '0' && h[at + i] <= '7'; ++i, ++digits) {
    if (value > (UINT64_MAX >> 3)) return std::nullopt;
    value = value * 8 + uint64_t(h[at + i] - '0');
  }
  if (digits == 0) return std::nullopt;
  for (; i < size; ++i) {
    if (h[at + i] != 0 && h[at + i] != ' ') return std::nullopt;
  }
  return value;
}

bool AllZero(std::span<const uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

std::string Quoted(std::string_view name) {
  std::string out = "\"";
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string At(std::size_t offset) { return " (at byte " + std::to_string(offset) + ")"; }

}  // namespace

std::optional<std::string> EntryNameProblem(std::string_view name) {
  if (name.empty()) return std::string("an empty name");
  if (name.front() == '/') return "an absolute path, " + Quoted(name);
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return "a name with a control character, " + Quoted(name);
    // A backslash or a colon is a folder or a drive to Windows.
    if (c == '\\' || c == ':') return "a name Windows reads as a path of its own, " + Quoted(name);
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = name.find('/', start);
    const std::string_view part =
        name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part == "..") return "a path with \"..\", " + Quoted(name);
    if (part.empty() || part == ".") return "a path with an empty or \".\" part, " + Quoted(name);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (name.size() > kMaxEntryName || !NameFits(name)) {
    return "a name too long for the package, " + Quoted(name);
  }
  return std::nullopt;
}

ContainerRead ReadPackage(std::span<const uint8_t> bytes) {
  ContainerRead read;
  auto refuse = [&](ContainerFault fault, std::string why) {
    read.entries.clear();
    read.refusal = ContainerRefusal{fault, std::move(why)};
    return read;
  };
  if (bytes.size() > kMaxPackageBytes) {
    return refuse(ContainerFault::kTooLarge,
                  "the package is larger than the " + std::to_string(kMaxPackageBytes >> 20) +
                      " MiB a package may hold");
  }
  std::set<std::string, std::less<>> names;
  std::size_t at = 0;
  for (;;) {
    if (bytes.size() - at < kBlock) {
      return refuse(at == 0 && bytes.empty() ? ContainerFault::kNotPackage
                                             : ContainerFault::kTruncated,
                    bytes.empty() ? "the package is empty"
                                  : "the package is truncated: it ends inside a header" + At(at));
    }
    const uint8_t* h = bytes.data() + at;
    if (AllZero({h, kBlock})) {
      if (bytes.size() - at < 2 * kBlock) {
        return refuse(ContainerFault::kTruncated,
                      "the package is truncated: its second end block is missing" + At(at));
      }
      if (!AllZero({h + kBlock, kBlock})) {
        return refuse(ContainerFault::kDamaged,
                      "the package is damaged: a lone end block" + At(at));
      }
      if (bytes.size() != at + 2 * kBlock) {
        return refuse(ContainerFault::kDamaged, "the package is damaged: bytes after its end" +
                                                    At(at + 2 * kBlock));
      }
      break;
    }
    const auto checksum = FieldOctal(h, kChecksumAt, kChecksumSize);
    if (!checksum || *checksum != HeaderSum(h)) {
      return refuse(at == 0 ? ContainerFault::kNotPackage : ContainerFault::kDamaged,
                    at == 0 ? "not a sealed job package (no tar header at its start)"
                            : "the package is damaged: a header's checksum does not match" +
                                  At(at));
    }
    if (std::memcmp(h + kMagicAt, kMagic.data(), kMagic.size()) != 0) {
      return refuse(ContainerFault::kNotPackage,
                    "not a sealed job package (a tar header that is not ustar)" + At(at));
    }
    std::string name(FieldText(h, kNameAt, kNameSize));
    if (const std::string_view prefix = FieldText(h, kPrefixAt, kPrefixSize); !prefix.empty()) {
      name = std::string(prefix) + "/" + name;
    }
    switch (const char type = char(h[kTypeAt])) {
      case '0':
      case '\0':
        break;
      case '1':
        return refuse(ContainerFault::kLink, "a hard link inside, " + Quoted(name));
      case '2':
        return refuse(ContainerFault::kLink, "a symbolic link inside, " + Quoted(name));
      case '5':
        return refuse(ContainerFault::kNotFile, "a folder entry inside, " + Quoted(name));
      default:
        return refuse(ContainerFault::kNotFile, std::string("an entry of tar type '") +
                                                    (type >= 0x20 && type < 0x7F ? type : '?') +
                                                    "' inside, " + Quoted(name) +
                                                    "; a package holds regular files only");
    }
    if (auto problem = EntryNameProblem(name)) {
      return refuse(ContainerFault::kUnsafePath, "a file with " + *problem);
    }
    const auto size = FieldOctal(h, kSizeAt, kSizeSize);
    if (!size) {
      // The binary form of the size field is for files of 8 GiB and more.
      return refuse(h[kSizeAt] & 0x80 ? ContainerFault::kTooLarge : ContainerFault::kDamaged,
                    h[kSizeAt] & 0x80
                        ? "the file " + Quoted(name) + " declares a size of 8 GiB or more"
                        : "the package is damaged: the size of " + Quoted(name) +
                              " is no number" + At(at));
    }
    if (*size > kMaxPackageFileBytes) {
      return refuse(ContainerFault::kTooLarge,
                    "the file " + Quoted(name) + " declares " + std::to_string(*size) +
                        " bytes, more than the " + std::to_string(kMaxPackageFileBytes >> 20) +
                        " MiB a file of a package may hold");
    }
    const uint64_t padded = (*size + kBlock - 1) / kBlock * kBlock;
    if (padded > bytes.size() - at - kBlock) {
      return refuse(ContainerFault::kTruncated,
                    "the package is truncated: the file " + Quoted(name) + " declares " +
                        std::to_string(*size) + " bytes, and only " +
                        std::to_string(bytes.size() - at - kBlock) + " follow its header");
    }
    if (names.count(name) != 0) {
      return refuse(ContainerFault::kDuplicate, "two files named " + Quoted(name));
    }
    if (read.entries.size() == kMaxPackageEntries) {
      return refuse(ContainerFault::kTooMany, "more than " + std::to_string(kMaxPackageEntries) +
                                                  " files in the package");
    }
    const Header canonical = CanonicalHeader(name, *size);
    if (std::memcmp(h, canonical.data(), kBlock) != 0) {
      return refuse(ContainerFault::kDamaged,
                    "the package is damaged: the header of " + Quoted(name) +
                        " is not as the console writes it" + At(at));
    }
    const std::span<const uint8_t> content = bytes.subspan(at + kBlock, std::size_t(*size));
    if (!AllZero(bytes.subspan(at + kBlock + std::size_t(*size), std::size_t(padded - *size)))) {
      return refuse(ContainerFault::kDamaged,
                    "the package is damaged: the padding after " + Quoted(name) +
                        " is not zero" + At(at + kBlock + std::size_t(*size)));
    }
    names.insert(name);
    read.entries.push_back({std::move(name), content});
    at += kBlock + std::size_t(padded);
  }
  return read;
}

std::vector<uint8_t> WritePackage(const std::vector<PackageEntry>& entries, std::string& error) {
  std::vector<uint8_t> out;
  if (entries.size() > kMaxPackageEntries) {
    error = "more than " + std::to_string(kMaxPackageEntries) + " files for one package";
    return {};
  }
  std::size_t total = 2 * kBlock;
  for (const PackageEntry& e : entries) {
    if (auto problem = EntryNameProblem(e.name)) {
      error = "cannot store " + *problem;
      return {};
    }
    if (e.bytes.size() > kMaxPackageFileBytes) {
      error = "the file " + Quoted(e.name) + " is larger than the " +
              std::to_string(kMaxPackageFileBytes >> 20) + " MiB a package may hold";
      return {};
    }
    total += kBlock + (e.bytes.size() + kBlock - 1) / kBlock * kBlock;
  }
  if (total > kMaxPackageBytes) {
    error = "the files come to more than the " + std::to_string(kMaxPackageBytes >> 20) +
            " MiB a package may hold";
    return {};
  }
  out.reserve(total);
  for (const PackageEntry& e : entries) {
    const Header h = CanonicalHeader(e.name, e.bytes.size());
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), e.bytes.begin(), e.bytes.end());
    out.resize((out.size() + kBlock - 1) / kBlock * kBlock, 0);
  }
  out.resize(out.size() + 2 * kBlock, 0);
  return out;
}

}  // namespace ordevan::job
