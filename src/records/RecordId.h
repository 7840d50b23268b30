#pragma once
// What makes a record unique and places it in time: its id, a UUID of version 7 (RFC 9562: the
// UTC milliseconds, then random bits from the system's source), and its time in UTC with
// milliseconds, both from one instant.
#include <cstdint>
#include <string>
#include <string_view>

namespace ordevan {

// Milliseconds since 1970-01-01T00:00:00Z, now.
int64_t RecordClockMs();
// "2024-05-06T12:03:27.118Z".
std::string RecordTimeText(int64_t unixMs);
// "0190a0b4-8f2e-7c1a-9d3b-5e6f7a8b9c0d", lower case.
std::string NewRecordId(int64_t unixMs);
// 8-4-4-4-12 hexadecimal digits; `version7` asks for the version and variant bits too.
bool IsUuidText(std::string_view text, bool version7 = false);

}  // namespace ordevan
