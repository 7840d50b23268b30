#pragma once
// The words of the record lines, both ways: what a writer puts for a value and what a reader
// takes a word for. Stored files hold these words; nothing else spells them.
#include <optional>
#include <string_view>

#include "console/HandlerOutcome.h"
#include "console/Operation.h"
#include "console/OperationOutcome.h"
#include "console/SocketMask.h"
#include "records/Records.h"

namespace ordevan {

// "operation", "cycle", "access".
std::string_view RecordKindName(RecordKind kind);
std::optional<RecordKind> RecordKindNamed(std::string_view name);

// An operation's name as the records write it ("program", "blank-check", ...), and back.
std::optional<Operation> OperationNamed(std::string_view name);
// A verdict's name ("ok", "socket-failed", ...), and back.
std::optional<Verdict> VerdictNamed(std::string_view name);
// A status's name ("ok", "no-reply", ...), and back.
std::optional<HandlerStatus> StatusNamed(std::string_view name);

// A socket as the text output and the window's boxes say it, and as the record lines of
// schemas 1 to 3 did: "Fail", or its operation's pass word: "Done" after Erase, "Success"
// otherwise.
std::string_view SocketWord(Operation operation, bool failed);
SocketTexts SocketWords(const SocketResults& results);
// What a socket word of a record says, in the words of either: failed (true), passed
// (false), or no result ("empty", "unknown", or a word neither knows).
std::optional<bool> FailedBySocketWord(std::string_view word);
// Whether the word is one of the record lines of schema 4 on (pass, fail, empty, unknown).
bool IsSocketResultWord(std::string_view word);
// Whether the word is one of the lines before (Success, Done, Fail).
bool IsOldSocketWord(std::string_view word);

// A socket marked empty for the shift, in an operation line and a cycle alike (schema 4 on).
inline constexpr std::string_view kEmptySocketWord = "empty";

// A socket of a cycle: "pass" or "fail", and back.
std::string_view CycleSocketWord(bool failed);
std::optional<bool> FailedByCycleWord(std::string_view word);

// A socket's result in the JSON the front end prints and the control socket sends (one
// vocabulary for steps and events): "pass", "fail", "empty" (no part in it) or "unknown" (the
// unit gave no result). The unit's RESULT reply tells no empty socket from a failed one, so
// what is written here is "pass", "fail" or "unknown"; readers take all four.
SocketTexts SocketResultWords(SocketMask failed);
SocketTexts UnknownSockets();

}  // namespace ordevan
