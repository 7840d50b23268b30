/*
 * Turns one line of a record file into an OutgoingRecord the sinks can take, or into a reason for
 * passing it over. ReadRecordLine parses the line, looks for NULs in the whole document, checks
 * the known fields against their column types, and only then settles schema and id; the later
 * steps rely on the types proved earlier. Hashes are taken over the line's bytes as given, never
 * over re-written JSON. BrokerPayload works on the finished record and adds the id to the text
 * where the line had none. The only state kept between calls is one parser per thread.
 */
#include "publish/RecordLine.h"

#include <simdjson.h>

#include <algorithm>
#include <cctype>
#include <climits>

#include "platform/Sha256.h"
#include "records/RecordId.h"

namespace ordevan::publish {
namespace {

enum class Column { kText, kInteger, kTime, kTexts, kCounters, kArray, kBool };

// The fields the database keeps as columns, with the type each must have (or null).
struct ColumnField {
  const char* name;
  Column type;
};
// A field not listed here passes with any type. The order decides which problem is told when a
// line has several, since the check stops at the first.
constexpr ColumnField kColumns[] = {
    {"record_id", Column::kText},    {"record", Column::kText},
    {"schema", Column::kInteger},    {"time", Column::kTime},
    {"host", Column::kText},         {"station", Column::kText},
    {"operator", Column::kText},     {"lot", Column::kText},
    {"work_order", Column::kText},   {"product", Column::kText},
    {"cycle", Column::kInteger},     {"port", Column::kText},
    {"version", Column::kText},      {"firmware", Column::kText},
    {"device", Column::kText},       {"vdd", Column::kText},
    {"vpp", Column::kText},          {"option_bits", Column::kText},
    {"data_file", Column::kText},    {"file_checksum", Column::kText},
    {"file_sha256", Column::kText},  {"job_sha256", Column::kText},
    {"data_start", Column::kText},   {"data_end", Column::kText},
    {"operation", Column::kText},    {"outcome", Column::kText},
    {"status", Column::kText},       {"detail", Column::kText},
    {"recovered_by", Column::kText}, {"key_lock", Column::kText},
    {"prev_sha256", Column::kText},  {"success_count", Column::kInteger},
    {"fail_count", Column::kInteger}, {"duration_ms", Column::kInteger},
    {"sockets", Column::kTexts},     {"socket_ids", Column::kTexts},
    {"counters_before", Column::kCounters}, {"counters_after", Column::kCounters},
    {"steps", Column::kArray},
    {"data_format", Column::kText},  {"image_name", Column::kText},
    {"unit_data_start", Column::kText}, {"unit_data_end", Column::kText},
    {"unit_checksum", Column::kText}, {"image_mismatch", Column::kBool},
    {"package_sha256", Column::kText}, {"signer_key_id", Column::kText},
};

using simdjson::dom::element;
using simdjson::dom::element_type;

bool FitsBigint(const element& v) {
  int64_t n = 0;
  // simdjson's get returns an error code, zero on success, hence the negation.
  return !v.get_int64().get(n);  // an unsigned number above INT64_MAX does not fit
}

bool IsText(const element& v) { return v.type() == element_type::STRING; }

// Empty both for an empty text and for a value that is no text, so callers that care check the
// type first. The view points into the parser's memory and lasts only until that thread parses
// again.
std::string_view TextOf(const element& v) {
  std::string_view t;
  if (v.get_string().get(t)) return {};
  return t;
}

// Reads exactly `count` digits from `at`, with no sign or blank let through, and checks the length
// itself: Digits("2024-05", 5, 2, v) gives 5, while a count of 3 there is false.
bool Digits(std::string_view t, std::size_t at, std::size_t count, int& value) {
  value = 0;
  if (at + count > t.size()) return false;
  for (std::size_t i = at; i < at + count; ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    value = value * 10 + (t[i] - '0');
  }
  return true;
}

// "2024-05-06T12:03:27Z", with a fraction of a second and an offset allowed: what the database
// takes as a time, checked here so one bad line never holds up the batch it is in.
bool IsTimeText(std::string_view t) {
  int year, month, day, hour, minute, second;
  // The shortest time accepted, "2024-05-06T12:03:27Z", has 20 characters. The length is tested
  // before t[4] is read, so none of the fixed positions up to 18 can lie outside the text.
  if (!Digits(t, 0, 4, year) || t.size() < 20 || t[4] != '-' || !Digits(t, 5, 2, month) ||
      t[7] != '-' || !Digits(t, 8, 2, day) || t[10] != 'T' || !Digits(t, 11, 2, hour) ||
      t[13] != ':' || !Digits(t, 14, 2, minute) || t[16] != ':' || !Digits(t, 17, 2, second)) {
    return false;
  }
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The month's range is tested before kDays[month - 1], which would otherwise be read out of
  // bounds for month 0 or 13. 2024-02-29 passes; 1900-02-29 does not, as 1900 divides by 100 but
  // not by 400.
  if (year < 1 || month < 1 || month > 12 || day < 1 ||
      day > (month == 2 && !leap ? 28 : kDays[month - 1]) || hour > 23 || minute > 59 ||
      second > 59) {
    return false;
  }
  std::size_t at = 19;
  if (at < t.size() && t[at] == '.') {
    const std::size_t start = ++at;
    while (at < t.size() && t[at] >= '0' && t[at] <= '9') ++at;
    // A point needs one to six digits after it: ".5" and ".123456" pass, "." and ".1234567" do
    // not.
    if (at == start || at - start > 6) return false;
  }
  if (at + 1 == t.size() && t[at] == 'Z') return true;
  int oh, om;
  // An offset such as "+05:30" is exactly six characters and must end the text. The length comes
  // first because the reads after it depend on it.
  return at + 6 == t.size() && (t[at] == '+' || t[at] == '-') && Digits(t, at + 1, 2, oh) &&
         t[at + 3] == ':' && Digits(t, at + 4, 2, om) && oh <= 15 && om <= 59;
}

// PostgreSQL keeps no NUL in a text, nor in JSONB.
bool HoldsNul(const element& v) {
  switch (v.type()) {
    case element_type::STRING:
      return TextOf(v).find('\0') != std::string_view::npos;
    case element_type::OBJECT: {
      simdjson::dom::object o;
      if (v.get_object().get(o)) return false;
      for (const auto field : o) {
        if (field.key.find('\0') != std::string_view::npos || HoldsNul(field.value)) return true;
      }
      return false;
    }
    case element_type::ARRAY: {
      simdjson::dom::array a;
      if (v.get_array().get(a)) return false;
      for (const element e : a) {
        if (HoldsNul(e)) return true;
      }
      return false;
    }
    default:
      return false;
  }
}

std::optional<std::string> ColumnProblem(const simdjson::dom::object& r) {
  for (const ColumnField& c : kColumns) {
    element v;
    // A missing field and a null one are both fine here; ReadRecordLine decides later whether the
    // id may be absent.
    if (r.at_key(c.name).get(v) || v.is_null()) continue;
    bool fits = false;
    const char* wanted = "";
    switch (c.type) {
      case Column::kText:
        fits = IsText(v);
        wanted = "a text";
        break;
      case Column::kInteger:
        fits = FitsBigint(v);
        wanted = "a whole number";
        break;
      case Column::kTime:
        fits = IsText(v) && IsTimeText(TextOf(v));
        wanted = "a time such as 2024-05-06T12:03:27Z";
        break;
      case Column::kTexts: {
        simdjson::dom::array a;
        // An empty list passes; a single element that is not a text, null included, fails the
        // whole field.
        fits = !v.get_array().get(a) &&
               std::all_of(a.begin(), a.end(), [](const element e) { return IsText(e); });
        wanted = "a list of texts";
        break;
      }
      case Column::kCounters: {
        simdjson::dom::object o;
        element success, fail;
        // The size test together with the two lookups shuts out extra keys: {"success":5,"fail":0}
        // passes, the same with a third key does not.
        fits = !v.get_object().get(o) && o.size() == 2 && !o.at_key("success").get(success) &&
               !o.at_key("fail").get(fail) && FitsBigint(success) && FitsBigint(fail);
        wanted = "an object of two counts, success and fail";
        break;
      }
      case Column::kArray:
        fits = v.is_array();
        wanted = "a list";
        break;
      case Column::kBool:
        fits = v.is_bool();
        wanted = "true or false";
        break;
    }
    if (!fits) return std::string("\"") + c.name + "\" is not " + wanted;
  }
  return std::nullopt;
}

std::string Hex(const uint8_t* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

// Both parts go into one running hash, so the result is the SHA-256 of prefix and bytes joined;
// with an empty prefix it is that of the bytes alone.
std::array<uint8_t, 32> Digest(std::string_view prefix, std::string_view bytes) {
  platform::Sha256 sha;
  sha.Update(reinterpret_cast<const uint8_t*>(prefix.data()), prefix.size());
  sha.Update(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  std::array<uint8_t, 32> digest{};
  sha.Finish(digest);
  return digest;
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
  const auto digest = Digest({}, bytes);
  return Hex(digest.data(), digest.size());
}

std::string DerivedRecordId(std::string_view line) {
  // The namespace keeps these ids apart from any other name-based UUIDs of the same bytes.
  static constexpr std::string_view kNamespace = "ordevan record line\n";
  auto d = Digest(kNamespace, line);
  // Only the top four bits change: 0x3C becomes 0x8C.
  d[6] = uint8_t((d[6] & 0x0F) | 0x80);  // version 8
  // Only the top two bits change: 0xFF becomes 0xBF.
  d[8] = uint8_t((d[8] & 0x3F) | 0x80);  // the RFC's variant
  // The first 16 of the 32 digest bytes make the id, 32 hex digits cut 8-4-4-4-12 below.
  const std::string h = Hex(d.data(), 16);
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
         "-" + h.substr(20, 12);
}

std::optional<OutgoingRecord> ReadRecordLine(std::string_view line, std::string& why) {
  // One parser per thread: each sink reads on a thread of its own.
  thread_local simdjson::dom::parser parser;
  element doc;
  // The last argument lets simdjson copy the line into a padded buffer of its own, as it reads
  // past the end of its input and a string_view promises no spare bytes there.
  if (parser.parse(line.data(), line.size(), true).get(doc)) {
    why = "not JSON (cut short, or not a record)";
    return std::nullopt;
  }
  simdjson::dom::object r;
  if (doc.get_object().get(r)) {
    why = "not a JSON object";
    return std::nullopt;
  }
  if (HoldsNul(doc)) {
    why = "holds a NUL character, which the database cannot keep";
    return std::nullopt;
  }
  if (auto problem = ColumnProblem(r)) {
    why = *problem;
    return std::nullopt;
  }
  OutgoingRecord out;
  element v;
  // A missing or null schema leaves the default of 1. The upper bound also keeps the cast to int
  // from losing anything.
  if (!r.at_key("schema").get(v) && !v.is_null()) {
    int64_t schema = 0;
    if (v.get_int64().get(schema) || schema < 1 || schema > 1000) {
      why = "\"schema\" is not a schema number";
      return std::nullopt;
    }
    out.schema = int(schema);
  }
  if (!r.at_key("record_id").get(v) && !v.is_null()) {
    // ColumnProblem has already turned away a record_id that is not a text, so an empty result
    // here is an empty text, which is no UUID.
    std::string text(TextOf(v));
    if (!IsUuidText(text)) {
      why = "\"record_id\" is not a UUID";
      return std::nullopt;
    }
    // One UUID written in two cases must give one key. Only the key is lowered; the line keeps its
    // own spelling.
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    out.recordId = text;
    out.ownId = true;
  } else if (out.schema >= 3) {
    why = "a line of schema " + std::to_string(out.schema) + " without its \"record_id\"";
    return std::nullopt;
  } else {
    // Reached for schemas 1 and 2 only. The id depends on every byte of the line, so a changed
    // blank gives another id.
    out.recordId = DerivedRecordId(line);
  }
  out.kind = !r.at_key("record").get(v) && IsText(v) ? std::string(TextOf(v)) : std::string("operation");
  if (!r.at_key("station").get(v) && IsText(v)) out.station = std::string(TextOf(v));
  // The record gets copies of its own, so it outlives both the caller's buffer and the next parse.
  // File, line number and offsets keep their defaults here; they are the caller's to fill.
  out.line.assign(line);
  out.lineSha256 = Sha256Hex(line);
  return out;
}

// Edits the text instead of writing the JSON anew, so the rest of the line stays byte for byte.
// {"schema":2} becomes {"record_id":"...","schema":2}.
std::string BrokerPayload(const OutgoingRecord& record) {
  if (record.ownId) return record.line;
  // Needs a line that ReadRecordLine accepted: its first brace is then the one that opens the
  // record.
  const std::size_t brace = record.line.find('{');
  const std::size_t next = record.line.find_first_not_of(" \t\r\n", brace + 1);
  // For {} or { } no comma may follow the id, or the payload would not be JSON.
  const bool empty = next == std::string::npos || record.line[next] == '}';
  std::string out = record.line.substr(0, brace + 1) + "\"record_id\":\"" + record.recordId + "\"";
  if (!empty) out += ",";
  out += record.line.substr(brace + 1);
  return out;
}

}  // namespace ordevan::publish
