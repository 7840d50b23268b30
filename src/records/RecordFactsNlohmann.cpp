#include <algorithm>
#include <nlohmann/json.hpp>

#include "records/RecordFacts.h"

namespace ordevan {

struct RecordFactsReader::Impl {};

const std::size_t RecordFactsReader::kLinePadding = 0;

RecordFactsReader::RecordFactsReader() = default;
RecordFactsReader::~RecordFactsReader() = default;

namespace {

void TakeText(const nlohmann::json& o, const char* key, TextField& field) {
  const auto it = o.find(key);
  if (it == o.end()) return;
  if (!it->is_string()) {
    field.state = FieldState::kWrongType;
    return;
  }
  field.state = FieldState::kOk;
  field.value = it->get<std::string>();
}

}  // namespace

void RecordFactsReader::Read(std::string_view line, RecordFacts& f) {
  f = RecordFacts{};
  const nlohmann::json o = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!o.is_object()) return;
  f.object = true;
  TakeText(o, "record", f.record);
  TakeText(o, "operation", f.operation);
  TakeText(o, "outcome", f.outcome);
  TakeText(o, "device", f.device);
  TakeText(o, "file_checksum", f.fileChecksum);
  TakeText(o, "station", f.station);
  TakeText(o, "time", f.time);
  if (const auto it = o.find("cycle"); it != o.end()) {
    f.cycle = it->is_number_unsigned() ? FieldState::kOk : FieldState::kWrongType;
  }
  if (const auto it = o.find("sockets"); it != o.end()) {
    f.socketsState = FieldState::kWrongType;
    if (it->is_array() && it->size() == 8 &&
        std::all_of(it->begin(), it->end(), [](const nlohmann::json& s) { return s.is_string(); })) {
      for (std::size_t n = 0; n < 8; ++n) f.sockets[n] = (*it)[n].get<std::string>();
      f.socketsState = FieldState::kOk;
    }
  }
  if (const auto it = o.find("duration_ms"); it != o.end() && it->is_number_integer()) {
    f.durationMs = it->get<long long>();
  }
  if (const auto steps = o.find("steps"); steps != o.end() && steps->is_array()) {
    for (const nlohmann::json& s : *steps) {
      if (!s.is_object() || s.value("step", nlohmann::json()) != "socket-counts") continue;
      const auto counts = s.find("sockets");
      if (counts == s.end() || !counts->is_array() || counts->size() != 8) continue;
      std::array<uint64_t, 8> values{};
      std::size_t n = 0;
      for (const nlohmann::json& c : *counts) {
        std::optional<uint64_t> v;
        if (c.is_string()) v = ParseCount(c.get<std::string>());
        if (!v) break;
        values[n++] = *v;
      }
      if (n == 8) f.socketCounts = values;
    }
  }
}

}  // namespace ordevan
