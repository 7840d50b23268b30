#include "records/RecordJson.h"

#include "config/Configuration.h"
#include "console/Console.h"
#include "imagefiles/HexText.h"
#include "records/RecordWords.h"
#include "session/Connection.h"

namespace ordevan {
namespace {

using Json = nlohmann::ordered_json;

Json Head(const RecordHead& h, RecordKind kind, bool cycleAlways) {
  Json r;
  r["schema"] = kRecordSchema;
  r["record"] = RecordKindName(kind);
  r["time"] = h.time;
  r["host"] = RecordText(h.host);
  r["station"] = RecordName(h.who.station);
  if (!h.who.operatorName.empty()) r["operator"] = RecordName(h.who.operatorName);
  if (!h.who.lot.empty()) r["lot"] = RecordName(h.who.lot);
  if (h.who.cycle || cycleAlways) r["cycle"] = h.who.cycle.value_or(0);
  r["port"] = RecordText(h.port);
  return r;
}

std::string Firmware(const UnitSnapshot& u) {
  return FormatText("%x.%02x", unsigned(u.unit.firmwareVersion >> 8),
                    unsigned(u.unit.firmwareVersion & 0xFF));
}

// The device and the voltages as the unit reported them; empty when it never did.
void Unit(Json& r, const UnitSnapshot& u) {
  r["firmware"] = Firmware(u);
  r["device"] = u.reported ? RecordText(u.unit.partName) : std::string();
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
  for (unsigned char c : text) out += (c >= 0x20 && c < 0x7F) ? char(c) : '?';
  return out;
}

std::string RecordName(const std::string& name) {
  return IsPrintableUtf8(name) ? name : RecordText(name);
}

bool ImageMismatch(const UnitSnapshot& u, const ImageIdentity& image) {
  if (!u.reported || !image.loaded) return true;
  if (image.dataStart.empty() || image.dataEnd.empty() || image.fileChecksum.empty()) return true;
  const std::optional<uint32_t> start = AddressTextToNumber(image.dataStart);
  const std::optional<uint32_t> end = AddressTextToNumber(image.dataEnd);
  const std::optional<uint32_t> checksum = AddressTextToNumber(image.fileChecksum);
  return !start || !end || !checksum || *start != u.unit.dataStart || *end != u.unit.dataEnd ||
         *checksum != u.unit.dataChecksum;
}

Json RecordObject(const OperationRecord& o) {
  Json r = Head(o.head, RecordKind::kOperation, false);
  Unit(r, o.unit);
  r["data_file"] = RecordText(o.image.dataFile);
  r["file_checksum"] = RecordText(o.image.fileChecksum);
  r["data_start"] = RecordText(o.image.dataStart);
  r["data_end"] = RecordText(o.image.dataEnd);
  // Beside the file's, what the unit itself last said it holds: a record never claims the
  // file's image for a unit that reported another.
  const UnitInfo& unit = o.unit.unit;
  r["unit_data_start"] = o.unit.reported ? Json(FormatText("%08X", unit.dataStart)) : Json();
  r["unit_data_end"] = o.unit.reported ? Json(FormatText("%08X", unit.dataEnd)) : Json();
  r["unit_checksum"] = o.unit.reported ? Json(FormatText("%04X", unit.dataChecksum)) : Json();
  r["image_mismatch"] = ImageMismatch(o.unit, o.image);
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
    r["sockets"] = Texts(SocketWords({o.operation, outcome.sockets->failed}));
  }
  r["success_count"] = o.counters.success;
  r["fail_count"] = o.counters.fail;
  r["duration_ms"] = outcome.durationMs;
  return r;
}

Json RecordObject(const CycleRecord& c) {
  Json r = Head(c.head, RecordKind::kCycle, true);
  Unit(r, c.unit);
  r["data_file"] = RecordText(c.image.dataFile);
  r["file_checksum"] = RecordText(c.image.fileChecksum);
  r["file_sha256"] = c.image.fileSha256;
  r["data_start"] = RecordText(c.image.dataStart);
  r["data_end"] = RecordText(c.image.dataEnd);
  r["socket_ids"] = c.socketIds ? Texts(*c.socketIds) : Json();
  r["counters_before"] = c.countersBefore ? CountersObject(*c.countersBefore) : Json();
  r["counters_after"] = c.countersAfter ? CountersObject(*c.countersAfter) : Json();
  auto steps = Json::array();
  for (const CycleStep& s : c.steps) {
    Json step;
    step["step"] = s.name;
    step["outcome"] = VerdictName(s.verdict);
    if (s.status) step["status"] = StatusName(*s.status);
    if (!s.detail.empty()) step["detail"] = RecordText(s.detail);
    if (!s.recoveredBy.empty()) step["recovered_by"] = s.recoveredBy;
    if (!s.settingsRestored.empty()) step["settings_restored"] = s.settingsRestored;
    if (s.otherUnit) step["other_unit"] = true;
    if (s.sockets) step["sockets"] = Texts(SocketWords(*s.sockets));
    if (s.readings) step["readings"] = Texts(*s.readings);
    if (s.checksum) step["checksum"] = RecordText(*s.checksum);
    step["duration_ms"] = s.durationMs;
    steps.push_back(step);
  }
  r["steps"] = steps;
  r["outcome"] = VerdictName(c.outcome);
  if (!c.detail.empty()) r["detail"] = RecordText(c.detail);
  if (c.failed) {
    auto sockets = Json::array();
    for (int socket = 1; socket <= kSocketCount; ++socket) {
      sockets.push_back(CycleSocketWord(c.failed->Has(socket)));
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
  if (a.keyLock) r["key_lock"] = *a.keyLock ? "on" : "off";
  return r;
}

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
