/*
 * Maps the values of the records to their stored words and back. Kinds, operations, verdicts and
 * statuses are read back by running through the values and comparing each one's own name, so both
 * directions share one spelling. Sockets have two vocabularies, the capitalised words of the older
 * schemas and the lowercase ones after them, and the comparisons are case-sensitive.
 */
#include "records/RecordWords.h"

namespace ordevan {
namespace {

constexpr std::string_view kFail = "Fail";
constexpr std::string_view kSuccess = "Success";
constexpr std::string_view kDone = "Done";

// RecordKindNamed searches this list alone, so a new kind has to be added here as well as to
// RecordKindName.
constexpr RecordKind kKinds[] = {RecordKind::kOperation, RecordKind::kCycle, RecordKind::kAccess};

// Every value of the enum, for the names back: the name tables stay the enum's own. `last` is
// the enum's last value (its values run from 0 without a gap).
template <typename E>
std::optional<E> Named(std::string_view name, E last, std::string_view (*nameOf)(E)) {
  // A value added to an enum behind `last` is not found until the caller below names it as the new
  // last.
  for (int v = 0; v <= int(last); ++v) {
    if (nameOf(E(v)) == name) return E(v);
  }
  return std::nullopt;
}

}  // namespace

std::string_view RecordKindName(RecordKind kind) {
  switch (kind) {
    case RecordKind::kOperation: return "operation";
    case RecordKind::kCycle: return "cycle";
    case RecordKind::kAccess: return "access";
  }
  return "operation";
}

std::optional<RecordKind> RecordKindNamed(std::string_view name) {
  for (RecordKind kind : kKinds) {
    if (RecordKindName(kind) == name) return kind;
  }
  return std::nullopt;
}

std::optional<Operation> OperationNamed(std::string_view name) {
  return Named(name, Operation::kExit, &OperationName);
}

std::optional<Verdict> VerdictNamed(std::string_view name) {
  return Named(name, Verdict::kNeedsMaintenance, &VerdictName);
}

std::optional<HandlerStatus> StatusNamed(std::string_view name) {
  return Named(name, HandlerStatus::kNeedsMaintenance, &StatusName);
}

std::string_view SocketWord(Operation operation, bool failed) {
  // Failure is asked first: a failed Erase gives "Fail", and "Done" is left for one that passed.
  if (failed) return kFail;
  return operation == Operation::kErase ? kDone : kSuccess;
}

SocketTexts SocketWords(const SocketResults& results) {
  const SocketMask failed = results.Failed();
  SocketTexts words;
  for (int socket = 1; socket <= kSocketCount; ++socket) {
    // Sockets count from 1 and the texts from 0: socket 8 goes into words[7].
    words[std::size_t(socket - 1)] = std::string(SocketWord(results.operation, failed.Has(socket)));
  }
  return words;
}

std::optional<bool> FailedBySocketWord(std::string_view word) {
  if (word == kFail || word == "fail") return true;
  if (word == kSuccess || word == kDone || word == "pass") return false;
  return std::nullopt;
}

bool IsSocketResultWord(std::string_view word) {
  return word == "pass" || word == "fail" || word == "empty" || word == "unknown";
}

bool IsOldSocketWord(std::string_view word) {
  return word == kSuccess || word == kDone || word == kFail;
}

std::string_view CycleSocketWord(bool failed) { return failed ? "fail" : "pass"; }

SocketTexts SocketResultWords(SocketMask failed) {
  SocketTexts words;
  for (int socket = 1; socket <= kSocketCount; ++socket) {
    words[std::size_t(socket - 1)] = std::string(CycleSocketWord(failed.Has(socket)));
  }
  return words;
}

SocketTexts UnknownSockets() {
  SocketTexts words;
  words.fill("unknown");
  return words;
}

// Narrower than FailedBySocketWord: "Success" and "Fail" get no answer here.
std::optional<bool> FailedByCycleWord(std::string_view word) {
  if (word == "fail") return true;
  if (word == "pass") return false;
  return std::nullopt;
}

}  // namespace ordevan
