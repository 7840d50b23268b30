#pragma once
// The socket operations and Download as production sees them: run the window's own handler,
// then read its outcome from what it left in the form, the way an operator reads the window.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ordevan {

class Console;

enum class Operation { kDownload, kProgram, kVerify, kErase, kBlankCheck };

std::string_view OperationName(Operation operation);  // "download", "program", ...

struct OperationOutcome {
  // Interrupted: the unit went away while it worked on the parts and what it did to them is
  // not known.
  enum class Kind { kSuccess, kSocketFailed, kFailed, kInterrupted };
  Kind kind = Kind::kFailed;
  std::string detail;                                  // why it failed, when it did
  std::optional<std::array<std::string, 8>> sockets;   // after a socket operation
  long long durationMs = 0;
  // The operation whose results stand in for this one's, e.g. "verify" for a Program the
  // unit dropped out of.
  std::string recoveredBy;
};

// "ok", "socket-failed", "failed", "interrupted"
std::string_view OutcomeName(OperationOutcome::Kind kind);

// The log lines written since `from`, an offset into the log text.
std::vector<std::string> LogLinesSince(const std::string& log, std::size_t from);

OperationOutcome RunOperation(Console& console, Operation operation);

// Asks the unit for its Buffer Checksum; none when it gave no answer.
std::optional<uint16_t> AskBufferChecksum(Console& console);

}  // namespace ordevan
