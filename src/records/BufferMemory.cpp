/*
 * Keeps, in one JSON file, the last 16-bit answer for each port together with the device, range
 * and data checksum it belongs to. Nothing is held in memory between calls: Recall, Remember and
 * Forget each load the whole file, and a change writes the whole list back through Store. Load
 * takes all entries or none, and the callers decide what a damaged file means to them. Texts are
 * compared in their encoded form, so a key has to pass through Encoded before it meets an entry.
 */
#include "records/BufferMemory.h"

#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/FileCalls.h"
#include "platform/ReplacementFile.h"
#include "console/Console.h"

namespace ordevan {
namespace {

// A memory of a few ports is a few hundred bytes; a bigger file is not ours.
constexpr uint64_t kMaxFileSize = 1 << 20;

struct Entry {
  std::string port;  // both texts encoded as stored
  std::string device;
  uint32_t dataStart = 0, dataEnd = 0;
  uint16_t dataChecksum = 0, answer = 0;
};

// Ports and part names need not be UTF-8; the file must stay JSON and compare exactly.
std::string Encoded(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    // '%' is escaped as well, so two different texts never encode alike: "%" becomes "%25", and
    // the byte 0xB5 becomes "%B5".
    if (c >= 0x20 && c < 0x7F && c != '%') {
      out += char(c);
    } else {
      out += FormatText("%%%02X", unsigned(c));
    }
  }
  return out;
}

// Takes just the form Store writes: a text of exactly `digits` upper-case hex digits. With 4
// digits "01F0" gives 496, while "1F0" and "01f0" give none. At most 8 digits may be asked for, or
// the value would overflow 32 bits.
std::optional<uint32_t> Hex(const nlohmann::json& e, const char* field, std::size_t digits) {
  if (!e.contains(field) || !e[field].is_string()) return std::nullopt;
  const std::string text = e[field];
  if (text.size() != digits) return std::nullopt;
  uint32_t v = 0;
  for (char c : text) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return std::nullopt;
    v = v << 4 | uint32_t(d);
  }
  return v;
}

// Every entry, or none when the file is missing or damaged (then nothing is remembered).
std::optional<std::vector<Entry>> Load(const std::string& path) {
  const int fd = platform::OpenFd(path, platform::kOpenRead | platform::kOpenNoWait);
  // A missing file is an empty memory, not a failure; any other error in opening gives none.
  // Forget relies on the difference.
  if (fd < 0) return errno == ENOENT ? std::optional<std::vector<Entry>>(std::vector<Entry>{})
                                     : std::nullopt;
  platform::FileStatus st;
  std::string text;
  // A file that is too big or not a regular one leaves `text` empty, which then fails as JSON and
  // is treated as damaged.
  if (platform::StatFd(fd, st) && st.regular && st.length <= kMaxFileSize) {
    text.resize(std::size_t(st.length));
    const long long n = platform::ReadFd(fd, text.data(), text.size());
    text.resize(n > 0 ? std::size_t(n) : 0);
  }
  platform::CloseFd(fd);
  // With exceptions off, bad JSON gives a discarded value, which is not an object and so ends in
  // the next test.
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object() || !j.contains("units") || !j["units"].is_array()) return std::nullopt;
  std::vector<Entry> entries;
  for (const nlohmann::json& e : j["units"]) {
    if (!e.is_object() || !e.contains("port") || !e["port"].is_string() || !e.contains("device") ||
        !e["device"].is_string()) {
      return std::nullopt;
    }
    const auto start = Hex(e, "data_start", 8);
    const auto end = Hex(e, "data_end", 8);
    const auto checksum = Hex(e, "data_checksum", 4);
    const auto answer = Hex(e, "buffer_checksum", 4);
    if (!start || !end || !checksum || !answer) return std::nullopt;
    // Hex was asked for four digits for both checksums, so the casts to 16 bits lose nothing.
    entries.push_back({e["port"], e["device"], *start, *end, uint16_t(*checksum), uint16_t(*answer)});
  }
  return entries;
}

// The field widths here and the digit counts in Load must stay equal, or the file written would be
// refused when next read.
bool Store(const std::string& path, const std::vector<Entry>& entries, std::string& error) {
  nlohmann::ordered_json j;
  j["units"] = nlohmann::ordered_json::array();
  for (const Entry& e : entries) {
    j["units"].push_back({{"port", e.port},
                          {"device", e.device},
                          {"data_start", FormatText("%08X", e.dataStart)},
                          {"data_end", FormatText("%08X", e.dataEnd)},
                          {"data_checksum", FormatText("%04X", unsigned(e.dataChecksum))},
                          {"buffer_checksum", FormatText("%04X", unsigned(e.answer))}});
  }
  const std::string text = j.dump(1) + "\n";
  int code = 0;
  return platform::ReplaceFileContents(
      path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
      platform::Durability::kSynced, code, error);
}

}  // namespace

BufferKey BufferKeyOf(Console& console) {
  const UnitInfo& u = console.Unit().reported;
  return {console.Port().PortName(), {u.dataStart, u.dataEnd, u.dataChecksum, u.partName}};
}

BufferMemory::BufferMemory(std::string programDirectory)
    : path_(std::move(programDirectory) + std::string(kBufferMemoryFileName)) {}

// Every part of the key must match. A port whose device, range or data checksum has changed gives
// none, the same as a port never seen or a file that cannot be read.
std::optional<uint16_t> BufferMemory::Recall(const BufferKey& key) const {
  const auto entries = Load(path_);
  if (!entries) return std::nullopt;
  const std::string port = Encoded(key.port);
  const std::string device = Encoded(key.settings.device);
  for (const Entry& e : *entries) {
    if (e.port == port && e.device == device && e.dataStart == key.settings.dataStart &&
        e.dataEnd == key.settings.dataEnd && e.dataChecksum == key.settings.dataChecksum) {
      return e.answer;
    }
  }
  return std::nullopt;
}

bool BufferMemory::Remember(const BufferKey& key, uint16_t answer, std::string& error) {
  // A damaged file is started afresh: what it held can no longer be trusted anyway.
  std::vector<Entry> entries = Load(path_).value_or(std::vector<Entry>{});
  const std::string port = Encoded(key.port);
  // Drops whatever the port had, even for another device, so there is at most one entry for each
  // port remembered.
  std::erase_if(entries, [&](const Entry& e) { return e.port == port; });
  entries.push_back({port, Encoded(key.settings.device), key.settings.dataStart,
                     key.settings.dataEnd, key.settings.dataChecksum, answer});
  return Store(path_, entries, error);
}

bool BufferMemory::Forget(const std::string& port, std::string& error) {
  const auto loaded = Load(path_);
  std::vector<Entry> entries = loaded.value_or(std::vector<Entry>{});
  const std::string encoded = Encoded(port);
  const auto before = entries.size();
  std::erase_if(entries, [&](const Entry& e) { return e.port == encoded; });
  // A readable file without the port is left untouched, and so is a missing one. A damaged file is
  // replaced by an empty list, which forgets the other ports too.
  if (loaded && entries.size() == before) return true;  // nothing to forget
  return Store(path_, entries, error);
}

}  // namespace ordevan
