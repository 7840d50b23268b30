#include "records/SocketYield.h"

#include <nlohmann/json.hpp>

#include "console/Console.h"

namespace ordevan {

void AddRecords(std::istream& in, YieldReport& report) {
  std::string line;
  while (std::getline(in, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    const nlohmann::json r = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (!r.is_object() || !r.contains("operation") || !r["operation"].is_string() ||
        !r.contains("outcome") || !r["outcome"].is_string()) {
      ++report.skippedLines;
      continue;
    }
    const std::string op = r["operation"];
    const std::string outcome = r["outcome"];
    if (op != "program" && op != "verify") continue;
    if (outcome == "failed") continue;  // no socket results: the unit gave none
    if (!r.contains("sockets") || !r["sockets"].is_array() || r["sockets"].size() != 8) {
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
    for (int n = 0; n < 8; ++n) {
      const auto& text = r["sockets"][std::size_t(n)];
      if (!text.is_string()) continue;
      SocketTally& t = group->sockets[std::size_t(n)];
      if (text == "Success") {
        ++t.cycles;
        ++t.passes;
      } else if (text == "Fail") {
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
  return j.dump();
}

}  // namespace ordevan
