#include <algorithm>
#include <nlohmann/json.hpp>

#include "records/RecordFacts.h"

namespace ordevan {

struct RecordFactsReader::Impl {};

const std::size_t RecordFactsReader::kLinePadding = 0;

RecordFactsReader::RecordFactsReader() = default;
RecordFactsReader::~RecordFactsReader() = default;

namespace {

FieldState TextAt(const nlohmann::json& o, const char* key, std::string_view& text) {
  const auto it = o.find(key);
  if (it == o.end()) return FieldState::kAbsent;
  if (!it->is_string()) return FieldState::kWrongType;
  text = it->get_ref<const std::string&>();
  return FieldState::kOk;
}

void TakeText(const nlohmann::json& o, const char* key, TextField& field) {
  std::string_view text;
  field.state = TextAt(o, key, text);
  if (field.Ok()) field.value.assign(text);
}

bool EightTexts(const nlohmann::json& a, std::array<std::string_view, 8>& texts) {
  if (!a.is_array() || a.size() != 8 ||
      !std::all_of(a.begin(), a.end(), [](const nlohmann::json& s) { return s.is_string(); })) {
    return false;
  }
  for (std::size_t n = 0; n < 8; ++n) texts[n] = a[n].get_ref<const std::string&>();
  return true;
}

}  // namespace

void RecordFactsReader::Read(std::string_view line, RecordFacts& f) {
  f = RecordFacts{};
  const nlohmann::json o = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!o.is_object()) return;
  f.object = true;
  std::string_view text;
  FieldState state = TextAt(o, "record", text);
  facts::TakeKind(f, state, text);
  state = TextAt(o, "operation", text);
  facts::TakeOperation(f, state, text);
  state = TextAt(o, "outcome", text);
  facts::TakeOutcome(f, state, text);
  TakeText(o, "device", f.device);
  TakeText(o, "file_checksum", f.fileChecksum);
  TakeText(o, "station", f.station);
  TakeText(o, "time", f.time);
  if (const auto it = o.find("cycle"); it != o.end()) {
    f.cycle = it->is_number_unsigned() ? FieldState::kOk : FieldState::kWrongType;
  }
  if (const auto it = o.find("sockets"); it != o.end()) {
    std::array<std::string_view, 8> words;
    if (EightTexts(*it, words)) {
      facts::TakeSockets(f, words);
    } else {
      f.socketsState = FieldState::kWrongType;
    }
  }
  if (const auto it = o.find("duration_ms"); it != o.end() && it->is_number_integer()) {
    f.durationMs = it->get<long long>();
  }
  if (const auto steps = o.find("steps"); steps != o.end() && steps->is_array()) {
    for (const nlohmann::json& s : *steps) {
      if (!s.is_object() || s.value("step", nlohmann::json()) != facts::kSocketCountsStep) continue;
      std::array<std::string_view, 8> values;
      const auto readings = s.find("readings");
      const auto sockets = s.find("sockets");
      if ((readings != s.end() && EightTexts(*readings, values)) ||
          (sockets != s.end() && EightTexts(*sockets, values))) {
        facts::TakeSocketCounts(f, values);
      }
    }
  }
}

}  // namespace ordevan
