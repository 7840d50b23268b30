#include "records/SocketYield.h"

#include <nlohmann/json.hpp>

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
    if (line.size() < kMaxRecordLine) {
      line.push_back(char(c));
    } else {
      tooLong = true;
    }
  }
  return any;
}

bool IsString(const nlohmann::json& r, const char* field) {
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

}  // namespace

void AddRecords(std::istream& in, YieldReport& report) {
  std::string line;
  bool tooLong = false;
  while (NextLine(in, line, tooLong)) {
    if (tooLong) {
      ++report.skippedLines;
      continue;
    }
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    const nlohmann::json r = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (!r.is_object() || !IsString(r, "operation") || !IsString(r, "outcome")) {
      ++report.skippedLines;
      continue;
    }
    const std::string op = r["operation"];
    const std::string outcome = r["outcome"];
    if (op != "program" && op != "verify") continue;
    if (outcome == "interrupted") {
      ++report.interrupted;
      continue;
    }
    if (outcome == "failed") continue;  // no socket results: the unit gave none
    std::array<std::string, 8> sockets;
    // A field of the wrong type is damage: the record cannot be put in its group.
    if ((r.contains("device") && !IsString(r, "device")) ||
        (r.contains("file_checksum") && !IsString(r, "file_checksum")) || !ReadSocketWords(r, sockets)) {
      ++report.skippedLines;
      continue;
    }
    const std::string device = r.value("device", "");
    const std::string checksum = r.value("file_checksum", "");
    YieldGroup* group = nullptr;
    for (YieldGroup& g : report.groups) {
      if (g.device == device && g.fileChecksum == checksum) group = &g;
    }
    if (!group) {
      report.groups.push_back({device, checksum, {}});
      group = &report.groups.back();
    }
    for (std::size_t n = 0; n < 8; ++n) {
      SocketTally& t = group->sockets[n];
      if (sockets[n] == "Success") {
        ++t.cycles;
        ++t.passes;
      } else if (sockets[n] == "Fail") {
        ++t.cycles;
        ++t.fails;
      }
    }
    ++report.records;
  }
}

void FlagWeakSockets(YieldReport& report) {
  for (YieldGroup& g : report.groups) {
    for (std::size_t n = 0; n < 8; ++n) {
      SocketTally& t = g.sockets[n];
      t.flagged = false;
      if (t.cycles < kMinCycles || t.Yield() >= kWeakYield) continue;
      bool neighboursHealthy = true;
      for (std::size_t k = 0; k < 8; ++k) {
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
      out += FormatText("  %6zu  %6d  %6d  %6d  %5.1f%%%s\n", n + 1, t.cycles, t.passes, t.fails,
                        t.Yield(),
                        t.flagged ? "  << well below the others: check the socket and its contacts"
                                  : "");
    }
  }
  out += FormatText("%d records", report.records);
  if (report.skippedLines) out += FormatText(", %d damaged or foreign lines skipped", report.skippedLines);
  if (report.interrupted) {
    out += FormatText(", %d interrupted cycles of unknown outcome (their parts were to be checked "
                      "by hand)",
                      report.interrupted);
  }
  return out + "\n";
}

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
  j["skipped_lines"] = report.skippedLines;
  j["interrupted"] = report.interrupted;
  return j.dump();
}

}  // namespace ordevan
