#include "job/Manifest.h"

#include <chrono>
#include <cstdio>

#include "job/JobPackage.h"

namespace ordevan::job {
namespace {

constexpr std::string_view kDigits = "0123456789";

bool AllOf(std::string_view text, std::string_view allowed) {
  return !text.empty() && text.find_first_not_of(allowed) == std::string_view::npos;
}

std::optional<uint64_t> ParseCount(std::string_view text) {
  // One form only: no sign, no leading zero, at most 19 digits (no overflow).
  if (!AllOf(text, kDigits) || text.size() > 19 || (text.size() > 1 && text[0] == '0')) {
    return std::nullopt;
  }
  uint64_t value = 0;
  for (const char c : text) value = value * 10 + uint64_t(c - '0');
  return value;
}

std::string FileLine(std::string_view key, const ManifestFile& f) {
  return std::string(key) + " " + std::to_string(f.size) + " " + HexText(f.sha256) + " " +
         f.name + "\n";
}

// "SIZE SHA256 NAME".
std::optional<ManifestFile> ParseFileLine(std::string_view value) {
  const std::size_t first = value.find(' ');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = value.find(' ', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  ManifestFile f;
  const auto size = ParseCount(value.substr(0, first));
  const auto digest = ParseSha256(value.substr(first + 1, second - first - 1));
  if (!size || !digest) return std::nullopt;
  f.size = *size;
  f.sha256 = *digest;
  f.name = std::string(value.substr(second + 1));
  return f;
}

}  // namespace

std::string HexText(std::span<const uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const uint8_t b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::optional<Sha256Digest> ParseSha256(std::string_view hex) {
  if (hex.size() != 64 || !AllOf(hex, "0123456789abcdef")) return std::nullopt;
  Sha256Digest d{};
  auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (std::size_t i = 0; i < d.size(); ++i) {
    d[i] = uint8_t(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
  }
  return d;
}

std::string UtcTimeText(int64_t seconds) {
  using namespace std::chrono;
  const sys_seconds at{std::chrono::seconds(seconds)};
  const sys_days day = floor<days>(at);
  const year_month_day ymd{day};
  const hh_mm_ss time{at - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(ymd.year()),
                unsigned(ymd.month()), unsigned(ymd.day()), int(time.hours().count()),
                int(time.minutes().count()), int(time.seconds().count()));
  return text;
}

std::optional<int64_t> ParseUtcTime(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SSZ
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
      text[13] != ':' || text[16] != ':' || text[19] != 'Z') {
    return std::nullopt;
  }
  auto number = [&](std::size_t at, std::size_t length) -> std::optional<int> {
    const std::string_view part = text.substr(at, length);
    if (!AllOf(part, kDigits)) return std::nullopt;
    int value = 0;
    for (const char c : part) value = value * 10 + (c - '0');
    return value;
  };
  const auto y = number(0, 4), mo = number(5, 2), d = number(8, 2), h = number(11, 2),
             mi = number(14, 2), s = number(17, 2);
  if (!y || !mo || !d || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
  using namespace std::chrono;
  const year_month_day ymd{year(*y), month(unsigned(*mo)), day(unsigned(*d))};
  if (!ymd.ok()) return std::nullopt;
  const sys_seconds at = sys_days(ymd) + hours(*h) + minutes(*mi) + seconds(*s);
  return at.time_since_epoch().count();
}

std::string ManifestText(const Manifest& m) {
  std::string text = std::string(kManifestHeader) + "\n";
  text += "console " + m.consoleVersion + "\n";
  text += "signer " + m.signer + "\n";
  text += "sealed " + UtcTimeText(m.sealedAt) + "\n";
  if (m.notBefore) text += "not-before " + UtcTimeText(*m.notBefore) + "\n";
  if (m.notAfter) text += "not-after " + UtcTimeText(*m.notAfter) + "\n";
  if (m.quota) text += "quota " + std::to_string(*m.quota) + "\n";
  text += FileLine("job", m.job);
  for (const ManifestFile& f : m.files) text += FileLine("file", f);
  return text;
}

std::optional<Manifest> ParseManifest(std::string_view text, std::string& error) {
  if (text.size() > kMaxManifestBytes) {
    error = "the manifest is larger than " + std::to_string(kMaxManifestBytes / 1024) + " KiB";
    return std::nullopt;
  }
  std::vector<std::pair<std::string_view, std::string_view>> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) {
      error = "the manifest's last line has no line end";
      return std::nullopt;
    }
    const std::string_view line = text.substr(at, end - at);
    const std::size_t blank = line.find(' ');
    lines.emplace_back(line.substr(0, blank),
                       blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1));
    at = end + 1;
  }
  std::size_t next = 0;
  auto fail = [&](std::string why) -> std::optional<Manifest> {
    error = "the manifest, line " + std::to_string(next + 1) + ": " + std::move(why);
    return std::nullopt;
  };
  // The value of the next line when it carries `key`.
  auto take = [&](std::string_view key) -> std::optional<std::string_view> {
    if (next < lines.size() && lines[next].first == key) return lines[next++].second;
    return std::nullopt;
  };
  if (lines.empty() || std::string(lines[0].first) + " " + std::string(lines[0].second) !=
                           kManifestHeader) {
    return fail("not \"" + std::string(kManifestHeader) + "\"");
  }
  ++next;
  Manifest m;
  const auto console = take("console");
  if (!console || !AllOf(*console, "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.+~-") ||
      console->size() > 32) {
    return fail("no console version");
  }
  m.consoleVersion = std::string(*console);
  const auto signer = take("signer");
  if (!signer || signer->size() != 32 || !AllOf(*signer, "0123456789abcdef")) {
    return fail("no signer key id");
  }
  m.signer = std::string(*signer);
  const auto sealed = take("sealed");
  const auto sealedAt = sealed ? ParseUtcTime(*sealed) : std::nullopt;
  if (!sealedAt) return fail("no time of sealing");
  m.sealedAt = *sealedAt;
  if (const auto v = take("not-before")) {
    if (!(m.notBefore = ParseUtcTime(*v))) return fail("not-before is no UTC time");
  }
  if (const auto v = take("not-after")) {
    if (!(m.notAfter = ParseUtcTime(*v))) return fail("not-after is no UTC time");
  }
  if (m.notBefore && m.notAfter && *m.notAfter < *m.notBefore) {
    return fail("not-after is before not-before");
  }
  if (const auto v = take("quota")) {
    m.quota = ParseCount(*v);
    if (!m.quota || *m.quota == 0 || *m.quota > kMaxQuota) return fail("quota is no count");
  }
  const auto job = take("job");
  const auto jobFile = job ? ParseFileLine(*job) : std::nullopt;
  if (!jobFile || jobFile->name.find('/') != std::string::npos ||
      EntryNameProblem("job/" + jobFile->name)) {
    return fail("no job file");
  }
  m.job = *jobFile;
  while (next < lines.size()) {
    const auto file = take("file");
    const auto parsed = file ? ParseFileLine(*file) : std::nullopt;
    if (!parsed || EntryNameProblem("files/" + parsed->name)) return fail("not a data file's line");
    for (const ManifestFile& earlier : m.files) {
      if (earlier.name == parsed->name) return fail("the data file is named twice");
    }
    m.files.push_back(*parsed);
  }
  // One form only: what the console writes for these values is the text itself.
  if (ManifestText(m) != text) {
    next = 0;
    return fail("not in the form the console writes");
  }
  return m;
}

}  // namespace ordevan::job
