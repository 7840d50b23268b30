#include "records/RecordFacts.h"

#include "records/RecordWords.h"

namespace ordevan {

std::optional<uint64_t> ParseCount(std::string_view text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + uint64_t(c - '0');
  }
  return v;
}

namespace facts {

template <typename T>
void Take(WordField<T>& field, FieldState state, std::optional<T> value) {
  field.state = state;
  field.value = state == FieldState::kOk ? value : std::nullopt;
}

void TakeKind(RecordFacts& f, FieldState state, std::string_view text) {
  Take(f.record, state, RecordKindNamed(text));
}

void TakeOperation(RecordFacts& f, FieldState state, std::string_view text) {
  Take(f.operation, state, OperationNamed(text));
}

void TakeOutcome(RecordFacts& f, FieldState state, std::string_view text) {
  Take(f.outcome, state, VerdictNamed(text));
}

void TakeSockets(RecordFacts& f, const std::array<std::string_view, 8>& words) {
  const bool cycle = f.Kind() == RecordKind::kCycle;
  f.socketsState = FieldState::kOk;
  f.resulted = f.failed = f.empty = SocketMask();
  for (int socket = 1; socket <= kSocketCount; ++socket) {
    const std::string_view word = words[std::size_t(socket - 1)];
    if (word == kEmptySocketWord) {
      f.empty = f.empty.With(socket);
      continue;
    }
    const std::optional<bool> failed = cycle ? FailedByCycleWord(word) : FailedBySocketWord(word);
    if (!failed) continue;
    f.resulted = f.resulted.With(socket);
    if (*failed) f.failed = f.failed.With(socket);
  }
}

void TakeSocketCounts(RecordFacts& f, const std::array<std::string_view, 8>& values) {
  std::array<uint64_t, 8> counts{};
  for (std::size_t n = 0; n < counts.size(); ++n) {
    const std::optional<uint64_t> v = ParseCount(values[n]);
    if (!v) return;
    counts[n] = *v;
  }
  f.socketCounts = counts;
}

}  // namespace facts
}  // namespace ordevan
