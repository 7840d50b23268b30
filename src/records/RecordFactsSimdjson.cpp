/*
 * Parses one record line as JSON and picks out the facts wanted from it. Read resets the result,
 * parses with the reader's own parser, then passes the kind, operation, outcome and socket texts
 * to the facts functions and stores the other fields itself. A missing or mistyped field does not
 * stop the fields after it from being read. Calls share the parser, so two threads must not use
 * one reader at once.
 */
#include <simdjson.h>

#include "records/RecordFacts.h"

namespace ordevan {

struct RecordFactsReader::Impl {
  // Its buffers are reused from line to line, so string views taken from a document hold only
  // until the next parse.
  simdjson::dom::parser parser;
};

const std::size_t RecordFactsReader::kLinePadding = simdjson::SIMDJSON_PADDING;

RecordFactsReader::RecordFactsReader() : impl_(std::make_unique<Impl>()) {}
RecordFactsReader::~RecordFactsReader() = default;

namespace {

// The field's state and, when it is a text, the text.
FieldState TextAt(const simdjson::dom::object& o, std::string_view key, std::string_view& text) {
  simdjson::dom::element e;
  // get() returns an error code, so true means failure. An absent key leaves text as the caller
  // had it, so go by the state.
  if (o.at_key(key).get(e)) return FieldState::kAbsent;
  return e.get_string().get(text) ? FieldState::kWrongType : FieldState::kOk;
}

void TakeText(const simdjson::dom::object& o, std::string_view key, TextField& field) {
  std::string_view text;
  field.state = TextAt(o, key, text);
  if (field.Ok()) field.value.assign(text);
}

// Eight texts, or nothing.
bool EightTexts(const simdjson::dom::element& e, std::array<std::string_view, 8>& texts) {
  simdjson::dom::array a;
  if (e.get_array().get(a) || a.size() != 8) return false;
  std::size_t n = 0;
  for (simdjson::dom::element s : a) {
    if (s.get_string().get(texts[n++])) return false;
  }
  return true;
}

}  // namespace

void RecordFactsReader::Read(std::string_view line, RecordFacts& f) {
  f = RecordFacts{};
  simdjson::dom::element doc;
  // The false forbids a padded copy: the caller must keep kLinePadding readable bytes after the
  // line.
  if (impl_->parser.parse(line.data(), line.size(), false).get(doc)) return;
  simdjson::dom::object o;
  if (doc.get_object().get(o)) return;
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
  simdjson::dom::element e;
  // A missing cycle leaves the state as reset; -1 or 7.5 gives kWrongType.
  if (!o.at_key("cycle").get(e)) {
    uint64_t number = 0;
    f.cycle = e.get_uint64().get(number) ? FieldState::kWrongType : FieldState::kOk;
  }
  if (!o.at_key("sockets").get(e)) {
    std::array<std::string_view, 8> words;
    if (EightTexts(e, words)) {
      facts::TakeSockets(f, words);
    } else {
      f.socketsState = FieldState::kWrongType;
    }
  }
  int64_t duration = 0;
  if (!o.at_key("duration_ms").get(e) && !e.get_int64().get(duration)) f.durationMs = duration;
  simdjson::dom::array steps;
  if (!o.at_key("steps").get(e) && !e.get_array().get(steps)) {
    for (simdjson::dom::element step : steps) {
      simdjson::dom::object s;
      std::string_view name;
      if (step.get_object().get(s) || s.at_key("step").get_string().get(name) ||
          name != facts::kSocketCountsStep) {
        continue;
      }
      std::array<std::string_view, 8> values;
      simdjson::dom::element v;
      // readings comes before sockets. A failed first try may leave values partly filled, but a
      // successful second one overwrites all eight.
      if ((!s.at_key("readings").get(v) && EightTexts(v, values)) ||
          (!s.at_key("sockets").get(v) && EightTexts(v, values))) {
        facts::TakeSocketCounts(f, values);
      }
    }
  }
}

}  // namespace ordevan
