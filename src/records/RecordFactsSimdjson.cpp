#include <simdjson.h>

#include "records/RecordFacts.h"

namespace ordevan {

struct RecordFactsReader::Impl {
  simdjson::dom::parser parser;
};

const std::size_t RecordFactsReader::kLinePadding = simdjson::SIMDJSON_PADDING;

RecordFactsReader::RecordFactsReader() : impl_(std::make_unique<Impl>()) {}
RecordFactsReader::~RecordFactsReader() = default;

namespace {

void TakeText(const simdjson::dom::object& o, std::string_view key, TextField& field) {
  simdjson::dom::element e;
  if (o.at_key(key).get(e)) return;
  std::string_view text;
  if (e.get_string().get(text)) {
    field.state = FieldState::kWrongType;
    return;
  }
  field.state = FieldState::kOk;
  field.value.assign(text);
}

}  // namespace

void RecordFactsReader::Read(std::string_view line, RecordFacts& f) {
  f = RecordFacts{};
  simdjson::dom::element doc;
  if (impl_->parser.parse(line.data(), line.size(), false).get(doc)) return;
  simdjson::dom::object o;
  if (doc.get_object().get(o)) return;
  f.object = true;
  TakeText(o, "record", f.record);
  TakeText(o, "operation", f.operation);
  TakeText(o, "outcome", f.outcome);
  TakeText(o, "device", f.device);
  TakeText(o, "file_checksum", f.fileChecksum);
  TakeText(o, "station", f.station);
  TakeText(o, "time", f.time);
  simdjson::dom::element e;
  if (!o.at_key("cycle").get(e)) {
    uint64_t number = 0;
    f.cycle = e.get_uint64().get(number) ? FieldState::kWrongType : FieldState::kOk;
  }
  if (!o.at_key("sockets").get(e)) {
    f.socketsState = FieldState::kWrongType;
    simdjson::dom::array a;
    if (!e.get_array().get(a) && a.size() == 8) {
      std::size_t n = 0;
      bool texts = true;
      for (simdjson::dom::element s : a) {
        std::string_view text;
        if (s.get_string().get(text)) {
          texts = false;
          break;
        }
        f.sockets[n++].assign(text);
      }
      if (texts) f.socketsState = FieldState::kOk;
    }
  }
  int64_t duration = 0;
  if (!o.at_key("duration_ms").get(e) && !e.get_int64().get(duration)) f.durationMs = duration;
  simdjson::dom::array steps;
  if (!o.at_key("steps").get(e) && !e.get_array().get(steps)) {
    for (simdjson::dom::element step : steps) {
      simdjson::dom::object s;
      std::string_view name;
      simdjson::dom::array counts;
      if (step.get_object().get(s) || s.at_key("step").get_string().get(name) ||
          name != "socket-counts" || s.at_key("sockets").get_array().get(counts) ||
          counts.size() != 8) {
        continue;
      }
      std::array<uint64_t, 8> values{};
      std::size_t n = 0;
      for (simdjson::dom::element c : counts) {
        std::string_view text;
        std::optional<uint64_t> v;
        if (!c.get_string().get(text)) v = ParseCount(text);
        if (!v) break;
        values[n++] = *v;
      }
      if (n == 8) f.socketCounts = values;
    }
  }
}

}  // namespace ordevan
