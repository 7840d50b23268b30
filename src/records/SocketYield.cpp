/*
 * Reads record lines, tallies passes and fails per socket for each pair of device and file
 * checksum, and gives the totals as text or JSON. AddRecords sends cycle records to AddCycle and
 * reads program and verify lines itself; both paths end in Count, which finds or makes the group.
 * The report holds all the state, so several streams can be added to one. FlagWeakSockets belongs
 * after the last stream and before YieldText or YieldJson, which only print the flags they find.
 */
#include "records/SocketYield.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "console/Console.h"

namespace ordevan {

namespace {

// One line of at most kMaxRecordLine bytes; a longer one is passed over whole and reported
// as too long. False at the end of the stream.
bool NextLine(std::istream& in, std::string& line, bool& tooLong) {
  line.clear();
  tooLong = false;
  bool any = false;
  for (int c; (c = in.get()) != std::char_traits<char>::eof();) {
    any = true;
    if (c == '\n') return true;
    // Past the limit bytes are still read but not stored, so memory stays bounded and the next
    // call starts at the next line.
    if (line.size() < kMaxRecordLine) {
      line.push_back(char(c));
    } else {
      tooLong = true;
    }
  }
  // The stream ended without a line feed: a last line of at least one byte is still handed on.
  return any;
}

bool IsString(const nlohmann::json& r, const char* field) {
  // The test for the field must come first, since operator[] on a const object requires the key to
  // exist.
  return r.contains(field) && r[field].is_string();
}

// The socket texts of a record that carries results, when every one is a string.
bool ReadSocketWords(const nlohmann::json& r, std::array<std::string, 8>& texts) {
  if (!r.contains("sockets") || !r["sockets"].is_array() || r["sockets"].size() != 8) return false;
  for (std::size_t n = 0; n < 8; ++n) {
    if (!r["sockets"][n].is_string()) return false;
    texts[n] = r["sockets"][n].get<std::string>();
  }
  return true;
}

// A missing field is accepted and becomes an empty text in GroupOf. One that is present must be a
// string, because value() throws on another type.
bool GroupFieldsFit(const nlohmann::json& r) {
  return (!r.contains("device") || IsString(r, "device")) &&
         (!r.contains("file_checksum") || IsString(r, "file_checksum"));
}

// The result points into the vector and holds only until the next group is added. Searching in
// order and adding at the end keeps the groups in order of first appearance.
YieldGroup& GroupOf(const nlohmann::json& r, YieldReport& report) {
  const std::string device = r.value("device", "");
  const std::string checksum = r.value("file_checksum", "");
  for (YieldGroup& g : report.groups) {
    if (g.device == device && g.fileChecksum == checksum) return g;
  }
  report.groups.push_back({device, checksum, {}});
  return report.groups.back();
}

// One insertion's results into its group: a socket without a result (no device, an
// operation that reports none) counts neither way.
void Count(const nlohmann::json& r, const std::array<std::optional<bool>, 8>& passed,
           YieldReport& report) {
  YieldGroup& group = GroupOf(r, report);
  for (std::size_t n = 0; n < 8; ++n) {
    if (!passed[n]) continue;
    SocketTally& t = group.sockets[n];
    // Each result adds to cycles and to just one of passes and fails, so cycles stays their sum.
    ++t.cycles;
    ++(*passed[n] ? t.passes : t.fails);
  }
  ++report.records;
}

// A station's cycle: one insertion, each socket judged over every step of it.
void AddCycle(const nlohmann::json& r, YieldReport& report) {
  if (!IsString(r, "outcome") || !GroupFieldsFit(r)) {
    ++report.skippedLines;
    return;
  }
  const std::string outcome = r["outcome"];
  // Settled before the sockets are read, so an interrupted cycle needs no valid results and
  // touches no tally.
  if (outcome == "interrupted") {
    ++report.interrupted;
    return;
  }
  if (outcome != "ok" && outcome != "socket-failed") return;  // no results to count
  std::array<std::string, 8> sockets;
  if (!ReadSocketWords(r, sockets)) {
    ++report.skippedLines;
    return;
  }
  std::array<std::optional<bool>, 8> passed;
  for (std::size_t n = 0; n < 8; ++n) {
    // All eight words are checked before Count runs, so a record with one foreign word leaves
    // every tally as it was.
    if (sockets[n] != "pass" && sockets[n] != "fail") {
      ++report.skippedLines;
      return;
    }
    passed[n] = sockets[n] == "pass";
  }
  ++report.cycles;
  Count(r, passed, report);
}

}  // namespace

void AddRecords(std::istream& in, YieldReport& report) {
  std::string line;
  bool tooLong = false;
  while (NextLine(in, line, tooLong)) {
    if (tooLong) {
      ++report.skippedLines;
      continue;
    }
    // Blank lines, also those holding just a carriage return, are not counted as damage.
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    const nlohmann::json r = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    // With exceptions off, text that is not JSON parses to a discarded value, which is no object
    // and so is caught here.
    if (!r.is_object() || (r.contains("record") && !IsString(r, "record"))) {
      ++report.skippedLines;
      continue;
    }
    // A line without "record" is taken as an operation, which lets version 1 lines in.
    const std::string kind = r.value("record", "operation");
    if (kind == "cycle") {
      AddCycle(r, report);
      continue;
    }
    // Audit records and kinds of later versions carry no socket results.
    if (kind != "operation") continue;
    if (!IsString(r, "operation") || !IsString(r, "outcome") ||
        (r.contains("cycle") && !r["cycle"].is_number_unsigned())) {
      ++report.skippedLines;
      continue;
    }
    // An operation of a station's cycle: its cycle record counts the insertion once.
    if (r.contains("cycle")) continue;
    const std::string op = r["operation"];
    const std::string outcome = r["outcome"];
    // Download, Erase and Blank Check lines are left out without counting as skipped.
    if (op != "program" && op != "verify") continue;
    if (outcome == "interrupted") {
      ++report.interrupted;
      continue;
    }
    if (outcome == "failed") continue;  // no socket results: the unit gave none
    std::array<std::string, 8> sockets;
    // A field of the wrong type is damage: the record cannot be put in its group.
    if (!GroupFieldsFit(r) || !ReadSocketWords(r, sockets)) {
      ++report.skippedLines;
      continue;
    }
    std::array<std::optional<bool>, 8> passed;
    for (std::size_t n = 0; n < 8; ++n) {
      // Any other word leaves the entry empty and Count passes over that socket, whereas AddCycle
      // rejects the whole record.
      if (sockets[n] == "Success") passed[n] = true;
      if (sockets[n] == "Fail") passed[n] = false;
    }
    Count(r, passed, report);
  }
}

void FlagWeakSockets(YieldReport& report) {
  for (YieldGroup& g : report.groups) {
    for (std::size_t n = 0; n < 8; ++n) {
      SocketTally& t = g.sockets[n];
      // Cleared first, so the flags come out right when this runs again after more records.
      t.flagged = false;
      // With 50 cycles, 44 passes yield 88.0 and go on to the neighbour test, while 45 yield 90.0
      // and are not weak.
      if (t.cycles < kMinCycles || t.Yield() >= kWeakYield) continue;
      bool neighboursHealthy = true;
      for (std::size_t k = 0; k < 8; ++k) {
        // A socket without cycles is ignored, as its yield of 0.0 would otherwise block the flag.
        // Two sockets at 88.0 block each other, since each sees a neighbour under 98.0: a general
        // drop does not point to one socket.
        if (k != n && g.sockets[k].cycles > 0 && g.sockets[k].Yield() < kHealthyYield) {
          neighboursHealthy = false;
        }
      }
      t.flagged = neighboursHealthy;
    }
  }
}

std::string YieldText(const YieldReport& report) {
  std::string out;
  for (const YieldGroup& g : report.groups) {
    out += "device " + (g.device.empty() ? std::string("(none)") : g.device) + ", image checksum " +
           (g.fileChecksum.empty() ? std::string("(none)") : g.fileChecksum) + "\n";
    out += "  socket  cycles  passes   fails   yield\n";
    for (std::size_t n = 0; n < 8; ++n) {
      const SocketTally& t = g.sockets[n];
      // Sockets are numbered from 1 here and in the JSON, though the arrays start at 0.
      out += FormatText("  %6zu  %6d  %6d  %6d  %5.1f%%%s\n", n + 1, t.cycles, t.passes, t.fails,
                        t.Yield(),
                        t.flagged ? "  << well below the others: check the socket and its contacts"
                                  : "");
    }
  }
  out += FormatText("%d records", report.records);
  if (report.cycles) out += FormatText(" (%d of them station cycles)", report.cycles);
  if (report.skippedLines) out += FormatText(", %d damaged or foreign lines skipped", report.skippedLines);
  if (report.interrupted) {
    out += FormatText(", %d interrupted cycles of unknown outcome (their parts were to be checked "
                      "by hand)",
                      report.interrupted);
  }
  return out + "\n";
}

// Differs from YieldText in keeping empty names empty instead of "(none)", leaving the yield
// unrounded and writing the closing counts even when they are 0.
std::string YieldJson(const YieldReport& report) {
  nlohmann::ordered_json j;
  j["groups"] = nlohmann::ordered_json::array();
  for (const YieldGroup& g : report.groups) {
    nlohmann::ordered_json group;
    group["device"] = g.device;
    group["file_checksum"] = g.fileChecksum;
    group["sockets"] = nlohmann::ordered_json::array();
    for (std::size_t n = 0; n < 8; ++n) {
      const SocketTally& t = g.sockets[n];
      // The list of name and value pairs becomes one JSON object, because each item has two parts
      // and starts with a string.
      group["sockets"].push_back({{"socket", n + 1},
                                  {"cycles", t.cycles},
                                  {"passes", t.passes},
                                  {"fails", t.fails},
                                  {"yield", t.Yield()},
                                  {"flagged", t.flagged}});
    }
    j["groups"].push_back(group);
  }
  j["records"] = report.records;
  j["cycles"] = report.cycles;
  j["skipped_lines"] = report.skippedLines;
  j["interrupted"] = report.interrupted;
  return j.dump();
}

}  // namespace ordevan
