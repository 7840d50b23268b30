#pragma once
// The socket operations and Download as production sees them: run the window's own handler,
// then read its outcome from what it left in the form, the way an operator reads the window.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ordevan {

class Console;

enum class Operation { kDownload, kProgram, kVerify, kErase, kBlankCheck };

std::string_view OperationName(Operation operation);  // "download", "program", ...

struct OperationOutcome {
  enum class Kind { kSuccess, kSocketFailed, kFailed };
  Kind kind = Kind::kFailed;
  std::string detail;                                  // why it failed, when it did
  std::optional<std::array<std::string, 8>> sockets;   // after a socket operation
  long long durationMs = 0;
};

std::string_view OutcomeName(OperationOutcome::Kind kind);  // "ok", "socket-failed", "failed"

// The log lines written since `from`, an offset into the log text.
std::vector<std::string> LogLinesSince(const std::string& log, std::size_t from);

OperationOutcome RunOperation(Console& console, Operation operation);

}  // namespace ordevan
