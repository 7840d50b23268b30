/*
 * Turns each kind of record into a JSON object and that into the single line a record file stores.
 * Each RecordObject starts with Head for the shared fields; operation and cycle records then add
 * the unit's and the image's fields before their own. The JSON type keeps insertion order, so the
 * order of the assignments is the order of the fields in the line. Some unknown values are written
 * as null or an empty text, while other optional fields are left out, and readers of the lines see
 * that difference.
 */
#include "records/RecordJson.h"

#include "config/Configuration.h"
#include "console/Console.h"
#include "imagefiles/HexText.h"
#include "records/RecordWords.h"
#include "session/Connection.h"

namespace ordevan {
namespace {

using Json = nlohmann::ordered_json;

// Optional names and hashes are left out when empty, but station and port are written even then.
// With cycleAlways a record without a cycle number gets 0; otherwise the field is missing. The
// test is for presence, so a cycle number of 0 is still written.
Json Head(const RecordHead& h, RecordKind kind, bool cycleAlways) {
  Json r;
  r["schema"] = kRecordSchema;
  r["record"] = RecordKindName(kind);
  r["record_id"] = h.recordId;
  r["version"] = RecordText(h.version);
  r["time"] = h.time;
  r["host"] = RecordText(h.host);
  r["station"] = RecordName(h.who.station);
  if (!h.who.operatorName.empty()) r["operator"] = RecordName(h.who.operatorName);
  if (!h.who.lot.empty()) r["lot"] = RecordName(h.who.lot);
  if (!h.who.workOrder.empty()) r["work_order"] = RecordName(h.who.workOrder);
  if (!h.who.product.empty()) r["product"] = RecordName(h.who.product);
  if (h.who.cycle || cycleAlways) r["cycle"] = h.who.cycle.value_or(0);
  r["port"] = RecordText(h.port);
  if (!h.who.jobSha256.empty()) r["job_sha256"] = RecordText(h.who.jobSha256);
  if (!h.who.packageSha256.empty()) r["package_sha256"] = RecordText(h.who.packageSha256);
  if (!h.who.signerKeyId.empty()) r["signer_key_id"] = RecordText(h.who.signerKeyId);
  return r;
}

// The data file's name, range and checksum, and what it was read as; beside them what the unit
// itself last said it holds, so a record never claims the file's image for a unit that
// reported another.
void Image(Json& r, const UnitSnapshot& u, const ImageIdentity& image, bool sha256) {
  r["data_file"] = RecordText(image.dataFile);
  // The format means something only once a file was loaded, so a name alone does not bring it in.
  if (image.loaded && !image.dataFile.empty()) {
    r["data_format"] = DataFileFormatName(image.format);
    if (!image.imageName.empty()) r["image_name"] = RecordText(image.imageName);
  }
  r["file_checksum"] = RecordText(image.fileChecksum);
  if (sha256) r["file_sha256"] = image.fileSha256;
  r["data_start"] = RecordText(image.dataStart);
  r["data_end"] = RecordText(image.dataEnd);
  const UnitInfo& unit = u.unit;
  // Null until the unit has reported, so that zeros in an unfilled UnitInfo are not taken for a
  // real range. A reported start of 0x1F00 is written as 00001F00.
  r["unit_data_start"] = u.reported ? Json(FormatText("%08X", unit.dataStart)) : Json();
  r["unit_data_end"] = u.reported ? Json(FormatText("%08X", unit.dataEnd)) : Json();
  r["unit_checksum"] = u.reported ? Json(FormatText("%04X", unit.dataChecksum)) : Json();
  r["image_mismatch"] = ImageMismatch(u, image);
}

std::string Firmware(const UnitSnapshot& u) {
  // The high part and the low byte are both printed in hexadecimal: 0x0312 gives 3.12.
  return FormatText("%x.%02x", unsigned(u.unit.firmwareVersion >> 8),
                    unsigned(u.unit.firmwareVersion & 0xFF));
}

// The device and the voltages as the unit reported them; empty when it never did.
void Unit(Json& r, const UnitSnapshot& u) {
  r["firmware"] = Firmware(u);
  r["device"] = u.reported ? RecordText(u.unit.partName) : std::string();
  // vdd is held in tenths of a volt: 33 gives 3.3.
  r["vdd"] = u.reported ? FormatText("%01d.%01d", u.unit.vdd / 10, u.unit.vdd % 10) : std::string();
  r["vpp"] = u.reported ? VoltageText(u.unit.vpp) : std::string();
  r["option_bits"] = FormatText("%02X", unsigned(u.unit.optionBits));
}

Json Texts(const SocketTexts& texts) {
  auto array = Json::array();
  for (const std::string& t : texts) array.push_back(RecordText(t));
  return array;
}

Json CountersObject(const UnitCounters& c) { return {{"success", c.success}, {"fail", c.fail}}; }

}  // namespace

std::string RecordText(const std::string& text) {
  // Bytes from the unit or a file name need not be UTF-8; the record must stay valid JSON.
  std::string out;
  // Works byte by byte, so a two-byte UTF-8 letter becomes two question marks. The unsigned type
  // matters: as a signed char, a byte from 0x80 up would be negative.
  for (unsigned char c : text) out += (c >= 0x20 && c < 0x7F) ? char(c) : '?';
  return out;
}

std::string RecordName(const std::string& name) {
  // One unprintable or malformed part sends the whole name through RecordText, which then replaces
  // its valid non-ASCII letters as well.
  return IsPrintableUtf8(name) ? name : RecordText(name);
}

bool ImageMismatch(const UnitSnapshot& u, const ImageIdentity& image) {
  if (!u.reported || !image.loaded) return true;
  if (image.dataStart.empty() || image.dataEnd.empty() || image.fileChecksum.empty()) return true;
  // Compared as numbers, not as texts; a text that yields no number counts as a mismatch.
  const std::optional<uint32_t> start = AddressTextToNumber(image.dataStart);
  const std::optional<uint32_t> end = AddressTextToNumber(image.dataEnd);
  const std::optional<uint32_t> checksum = AddressTextToNumber(image.fileChecksum);
  return !start || !end || !checksum || *start != u.unit.dataStart || *end != u.unit.dataEnd ||
         *checksum != u.unit.dataChecksum;
}

Json RecordObject(const OperationRecord& o) {
  Json r = Head(o.head, RecordKind::kOperation, false);
  Unit(r, o.unit);
  Image(r, o.unit, o.image, false);
  const OperationOutcome& outcome = o.outcome;
  r["operation"] = OperationName(o.operation);
  r["outcome"] = VerdictName(outcome.verdict);
  r["status"] = StatusName(outcome.status);
  if (!outcome.detail.empty()) r["detail"] = RecordText(outcome.detail);
  if (!outcome.recoveredBy.empty()) r["recovered_by"] = outcome.recoveredBy;
  if (!outcome.settingsRestored.empty()) r["settings_restored"] = outcome.settingsRestored;
  if (outcome.otherUnit) r["other_unit"] = true;
  if (outcome.sockets) {
    // The words of the operation recorded: a Program's results stand for it even when a
    // Verify brought them.
    SocketTexts words = SocketResultWords(outcome.sockets->Failed());
    // Sockets count from 1 and the array from 0. An empty socket's word replaces its result word,
    // whichever that was.
    for (int socket = 1; socket <= kSocketCount; ++socket) {
      if (o.empty.Has(socket)) words[std::size_t(socket - 1)] = kEmptySocketWord;
    }
    r["sockets"] = Texts(words);
  }
  // Without counters both fields stay in the line as null, unlike detail or sockets, which are
  // left out.
  r["success_count"] = o.counters ? Json(o.counters->success) : Json();
  r["fail_count"] = o.counters ? Json(o.counters->fail) : Json();
  r["duration_ms"] = outcome.durationMs;
  return r;
}

// Differs from an operation in its shared fields too: the cycle number is always present and the
// image carries file_sha256.
Json RecordObject(const CycleRecord& c) {
  Json r = Head(c.head, RecordKind::kCycle, true);
  Unit(r, c.unit);
  Image(r, c.unit, c.image, true);
  r["socket_ids"] = c.socketIds ? Texts(*c.socketIds) : Json();
  r["counters_before"] = c.countersBefore ? CountersObject(*c.countersBefore) : Json();
  r["counters_after"] = c.countersAfter ? CountersObject(*c.countersAfter) : Json();
  if (!c.bufferSha256.empty()) r["buffer_sha256"] = c.bufferSha256;
  auto steps = Json::array();
  for (const CycleStep& s : c.steps) {
    Json step;
    // RecordFactsReader finds a step by this name and takes its socket counts from readings, or
    // else from sockets, so renaming any of these keys breaks reading back.
    step["step"] = s.name;
    step["outcome"] = VerdictName(s.verdict);
    if (s.status) step["status"] = StatusName(*s.status);
    if (!s.detail.empty()) step["detail"] = RecordText(s.detail);
    if (!s.recoveredBy.empty()) step["recovered_by"] = s.recoveredBy;
    if (!s.settingsRestored.empty()) step["settings_restored"] = s.settingsRestored;
    if (s.otherUnit) step["other_unit"] = true;
    // Only the cycle's own sockets array marks empty sockets; a step's words come from its
    // failures alone.
    if (s.sockets) step["sockets"] = Texts(SocketResultWords(s.sockets->Failed()));
    if (s.readings) step["readings"] = Texts(*s.readings);
    if (s.checksum) step["checksum"] = RecordText(*s.checksum);
    step["duration_ms"] = s.durationMs;
    steps.push_back(step);
  }
  r["steps"] = steps;
  r["outcome"] = VerdictName(c.outcome);
  if (!c.detail.empty()) r["detail"] = RecordText(c.detail);
  // Without a result for the sockets the field is left out. An empty array would not do instead:
  // the reader accepts exactly eight texts and marks anything else as a wrong type.
  if (c.failed) {
    auto sockets = Json::array();
    for (int socket = 1; socket <= kSocketCount; ++socket) {
      sockets.push_back(c.empty.Has(socket) ? kEmptySocketWord
                                            : CycleSocketWord(c.failed->Has(socket)));
    }
    r["sockets"] = sockets;
  }
  r["duration_ms"] = c.durationMs;
  return r;
}

Json RecordObject(const AccessRecord& a) {
  Json r = Head(a.head, RecordKind::kAccess, false);
  r["operation"] = OperationName(a.operation);
  r["outcome"] = VerdictName(VerdictOf(a.status));
  r["status"] = StatusName(a.status);
  // Presence is tested first, then the value: a held false is written as off, and no value writes
  // nothing.
  if (a.keyLock) r["key_lock"] = *a.keyLock ? "on" : "off";
  if (a.attestedRange) {
    // The buffer read whole but not the image's is a failed attestation.
    if (a.status == HandlerStatus::kOk && a.bufferSha256 != a.imageSha256) r["outcome"] = "failed";
    r["attested_range"] = *a.attestedRange;
    if (!a.bufferSha256.empty()) r["buffer_sha256"] = a.bufferSha256;
    r["image_sha256"] = a.imageSha256;
  }
  return r;
}

// A WrittenRecord passes through unchanged, so it must already be one line ending in a closing
// brace, or LinkedLine adds no link to it. For the others, dump() without an indent gives one
// line, with line ends inside texts escaped. It throws on invalid UTF-8, so a text added to a
// record without RecordText or RecordName must be valid already.
std::string RecordLine(const Record& record) {
  return std::visit(
      [](const auto& r) -> std::string {
        if constexpr (std::is_same_v<std::decay_t<decltype(r)>, WrittenRecord>) {
          return r.line;
        } else {
          return RecordObject(r).dump();
        }
      },
      record);
}

}  // namespace ordevan
