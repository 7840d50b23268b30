#pragma once
// One record line on its way to the plant: its place in the file, its bytes, and the id every
// sink keys it by. Lines of schema 3 carry their own `record_id`; older lines get one derived
// from their bytes, so a line delivered twice is the same record both times.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/RecordId.h"

namespace ordevan::publish {

struct OutgoingRecord {
  std::string recordId;  // "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", lower case
  bool ownId = false;    // the line carries it; otherwise derived from the line's bytes
  int schema = 1;
  std::string kind;      // "cycle", "operation", "access", or a later kind
  std::string station;   // as the line names it; may be empty
  std::string line;      // the line's bytes, without its line end
  std::string lineSha256;  // of those bytes, hex
  std::string file;      // the record file it came from
  uint64_t lineNumber = 0;  // 1-based
  uint64_t offset = 0;      // of its first byte
  uint64_t end = 0;         // of the byte after its line end
};

// The newest record schema this publisher knows the fields of. Schema 3 adds to schema 2:
// "record_id" (UUID version 7, required), "version", "time" in UTC with milliseconds,
// "job_sha256", "work_order", "product", and "prev_sha256" (SHA-256 of the previous line's
// bytes without its line end; 64 zeros on the first line). Later schemas are delivered as they
// are, as long as they carry a record_id.
inline constexpr int kKnownSchema = 3;

// SHA-256 of the bytes, as 64 lower-case hex digits.
std::string Sha256Hex(std::string_view bytes);

// A name-based UUID (version 8, RFC 9562) from the SHA-256 of a fixed namespace and the line's
// bytes: the same line always gets the same id.
std::string DerivedRecordId(std::string_view line);

// Checks a line as the sinks will take it. Nothing, with `why`, when it is damaged: not one
// JSON object, a field of the wrong type for its column, a text the database cannot hold, a
// schema-3 line without its record_id.
std::optional<OutgoingRecord> ReadRecordLine(std::string_view line, std::string& why);

// The payload the broker gets: the line itself, with the derived record_id put in front when
// the line has none of its own, so subscribers can tell records apart too.
std::string BrokerPayload(const OutgoingRecord& record);

}  // namespace ordevan::publish
