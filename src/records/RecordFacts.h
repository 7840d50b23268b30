#pragma once
// What the yield reports take from one record line, read without building the whole document:
// the fields that place a record in its group and count its sockets. A field is absent, of its
// type, or of another type (damage the reports count). simdjson reads the lines where the build
// has it, nlohmann-json elsewhere; both give the same facts.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ordevan {

enum class FieldState { kAbsent, kOk, kWrongType };

struct TextField {
  FieldState state = FieldState::kAbsent;
  std::string value;
  bool Ok() const { return state == FieldState::kOk; }
  bool Fits() const { return state != FieldState::kWrongType; }  // absent or a text
};

struct RecordFacts {
  bool object = false;  // the line is one whole JSON object
  TextField record, operation, outcome, device, fileChecksum, station, time;
  FieldState cycle = FieldState::kAbsent;  // a non-negative integer when kOk
  // "sockets": eight texts (kOk), or anything else there (kWrongType).
  FieldState socketsState = FieldState::kAbsent;
  std::array<std::string, 8> sockets;
  std::optional<long long> durationMs;  // an integer "duration_ms"
  // The counts of a "socket-counts" step among "steps", when one gave eight numbers.
  std::optional<std::array<uint64_t, 8>> socketCounts;
};

class RecordFactsReader {
 public:
  RecordFactsReader();
  ~RecordFactsReader();
  RecordFactsReader(const RecordFactsReader&) = delete;
  RecordFactsReader& operator=(const RecordFactsReader&) = delete;

  // `line` must stay readable for kLinePadding bytes past its end (simdjson reads ahead);
  // those bytes are never taken as part of the line.
  void Read(std::string_view line, RecordFacts& facts);

  static const std::size_t kLinePadding;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A socket count as SOCKET CNT gives it in the records: decimal digits only.
std::optional<uint64_t> ParseCount(std::string_view text);

}  // namespace ordevan
