/*
 * Makes record ids and time texts from a millisecond count, and checks the form of an id. Passing
 * one RecordClockMs value to both RecordTimeText and NewRecordId makes a record's id and time
 * agree. The id takes its random part from the system, or from a hash when that fails.
 */
#include "records/RecordId.h"

#include <array>
#include <atomic>
#include <chrono>
#include <ctime>

#include "platform/FileCalls.h"
#include "platform/Sha256.h"
#include "platform/System.h"

namespace ordevan {
namespace {

// Only should the system's source fail: bytes no other record of this process or another
// gets, from the instant, the process and a count.
void FallbackBytes(uint8_t* out, std::size_t count, int64_t unixMs) {
  // Atomic, so two threads in the same millisecond still hash different counts.
  static std::atomic<uint64_t> made{0};
  const uint64_t n = ++made;
  const unsigned long pid = platform::ProcessId();
  const std::string host = platform::HostName();
  platform::Sha256 sha;
  sha.Update(reinterpret_cast<const uint8_t*>(&unixMs), sizeof unixMs);
  sha.Update(reinterpret_cast<const uint8_t*>(&n), sizeof n);
  sha.Update(reinterpret_cast<const uint8_t*>(&pid), sizeof pid);
  sha.Update(reinterpret_cast<const uint8_t*>(host.data()), host.size());
  std::array<uint8_t, 32> digest{};
  sha.Finish(digest);
  for (std::size_t i = 0; i < count && i < digest.size(); ++i) out[i] = digest[i];
}

bool Hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

int64_t RecordClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string RecordTimeText(int64_t unixMs) {
  // Rounds down before 1970 too, so the milliseconds stay within 0 to 999: -1 gives second -1 and
  // 999 ms, where plain division would give second 0 and -1 ms.
  const int64_t seconds = unixMs >= 0 ? unixMs / 1000 : (unixMs - 999) / 1000;
  const int ms = int(unixMs - seconds * 1000);
  std::tm utc{};
  platform::UtcTime(std::time_t(seconds), utc);
  char text[40];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text + n, sizeof text - n, ".%03dZ", ms);
  return text;
}

std::string NewRecordId(int64_t unixMs) {
  std::array<uint8_t, 16> b{};
  const uint64_t ms = uint64_t(unixMs) & 0xFFFFFFFFFFFFull;
  // Highest byte first, so ids sort by time as text; within one millisecond their order is random.
  for (int i = 0; i < 6; ++i) b[std::size_t(i)] = uint8_t(ms >> (40 - 8 * i));
  if (!platform::RandomBytes(b.data() + 6, 10)) FallbackBytes(b.data() + 6, 10, unixMs);
  // Only the upper four bits are replaced: 0x9A becomes 0x7A.
  b[6] = uint8_t((b[6] & 0x0F) | 0x70);  // version 7
  b[8] = uint8_t((b[8] & 0x3F) | 0x80);  // the RFC's variant
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string id;
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 land at text positions 8, 13, 18 and 23, where IsUuidText
    // expects them.
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += kDigits[b[i] >> 4];
    id += kDigits[b[i] & 15];
  }
  return id;
}

bool IsUuidText(std::string_view t, bool version7) {
  if (t.size() != 36) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? t[i] != '-' : !Hex(t[i])) return false;
  }
  if (!version7) return true;
  // The first digit of byte 8: its top bits must be 10, which leaves 8 to b.
  const char variant = t[19];
  return t[14] == '7' && (variant == '8' || variant == '9' || variant == 'a' || variant == 'b' ||
                          variant == 'A' || variant == 'B');
}

}  // namespace ordevan
