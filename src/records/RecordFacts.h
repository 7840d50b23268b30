#pragma once
// What the yield reports take from one record line, read without building the whole document:
// the fields that place a record in its group and count its sockets, typed as the records are
// and decoded through RecordWords, as the writers wrote them. A field is absent, of its type, or
// of another type (damage the reports count). simdjson reads the lines where the build has it,
// nlohmann-json elsewhere; both give the same facts.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/SocketMask.h"
#include "records/Records.h"

namespace ordevan {

enum class FieldState { kAbsent, kOk, kWrongType };

struct TextField {
  FieldState state = FieldState::kAbsent;
  std::string value;
  bool Ok() const { return state == FieldState::kOk; }
  bool Fits() const { return state != FieldState::kWrongType; }  // absent or a text
};

// A text field of known words: kOk with no value for a word this version does not know.
template <typename T>
struct WordField {
  FieldState state = FieldState::kAbsent;
  std::optional<T> value;
  bool Ok() const { return state == FieldState::kOk; }
  bool Fits() const { return state != FieldState::kWrongType; }
  bool Is(T v) const { return Ok() && value == v; }
};

struct RecordFacts {
  bool object = false;  // the line is one whole JSON object
  WordField<RecordKind> record;  // absent on a version 1 line: an operation
  WordField<Operation> operation;
  WordField<Verdict> outcome;
  TextField device, fileChecksum, station, time;
  FieldState cycle = FieldState::kAbsent;  // a non-negative integer when kOk
  // "sockets": eight texts (kOk), or anything else there (kWrongType). Of the eight, those
  // that gave a result by the words of the record's kind, and those that failed.
  FieldState socketsState = FieldState::kAbsent;
  SocketMask resulted, failed;
  SocketMask empty;  // "empty": no part was there, so no result either
  std::optional<long long> durationMs;  // an integer "duration_ms"
  // The counts of a "socket-counts" step among "steps", when one gave eight numbers.
  std::optional<std::array<uint64_t, 8>> socketCounts;

  // The kind, a version 1 line's included; none for a kind of a later version.
  std::optional<RecordKind> Kind() const {
    return record.state == FieldState::kAbsent ? std::optional(RecordKind::kOperation) : record.value;
  }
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

// Shared by both readers: the typed facts of what they found.
namespace facts {
void TakeKind(RecordFacts& f, FieldState state, std::string_view text);
void TakeOperation(RecordFacts& f, FieldState state, std::string_view text);
void TakeOutcome(RecordFacts& f, FieldState state, std::string_view text);
// The eight texts of "sockets", after the kind is known.
void TakeSockets(RecordFacts& f, const std::array<std::string_view, 8>& words);
// A step's eight values, when it is the socket-counts step: its readings (or, in lines of
// earlier versions, its sockets).
void TakeSocketCounts(RecordFacts& f, const std::array<std::string_view, 8>& values);
inline constexpr std::string_view kSocketCountsStep = "socket-counts";
}  // namespace facts

}  // namespace ordevan
