#include "records/Operation.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "console/Console.h"
#include "operations/Operations.h"

namespace ordevan {
namespace {

bool Logged(const std::vector<std::string>& lines, std::string_view text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

}  // namespace

std::string_view OperationName(Operation operation) {
  switch (operation) {
    case Operation::kDownload: return "download";
    case Operation::kProgram: return "program";
    case Operation::kVerify: return "verify";
    case Operation::kErase: return "erase";
    case Operation::kBlankCheck: return "blank-check";
  }
  return "unknown";
}

std::string_view OutcomeName(OperationOutcome::Kind kind) {
  switch (kind) {
    case OperationOutcome::Kind::kSuccess: return "ok";
    case OperationOutcome::Kind::kSocketFailed: return "socket-failed";
    case OperationOutcome::Kind::kInterrupted: return "interrupted";
    case OperationOutcome::Kind::kFailed: break;
  }
  return "failed";
}

std::vector<std::string> LogLinesSince(const std::string& log, std::size_t from) {
  std::vector<std::string> lines;
  for (std::size_t at = from, end; (end = log.find("\r\n", at)) != std::string::npos; at = end + 2) {
    lines.push_back(log.substr(at, end - at));
  }
  return lines;
}

OperationOutcome RunOperation(Console& console, Operation operation) {
  FormState& form = console.Form();
  OperationOutcome outcome;
  // The handler runs whatever the flags say, so the window behaves as it does unrecorded; the
  // flags only name why nothing happened.
  const bool wasConnected = form.connected != 0;
  const bool wasIdle = form.idle != 0;
  const std::size_t from = form.logText.size();
  Clock& clock = console.GetClock();
  const auto start = clock.Now();
  switch (operation) {
    case Operation::kDownload: OnDownload(console); break;
    case Operation::kProgram: OnProgram(console); break;
    case Operation::kVerify: OnVerify(console); break;
    case Operation::kErase: OnErase(console); break;
    case Operation::kBlankCheck: OnBlankCheck(console); break;
  }
  outcome.durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                           clock.Now() - start)
                           .count();
  const auto lines = LogLinesSince(form.logText, from);
  if (!wasConnected || !wasIdle) {
    outcome.detail = !wasConnected ? "not connected" : "another operation runs";
    return outcome;
  }

  if (operation == Operation::kDownload) {
    if (Logged(lines, "Success!!")) {
      outcome.kind = OperationOutcome::Kind::kSuccess;
      return outcome;
    }
    outcome.detail = "the transfer did not complete";
    for (const std::string& line : lines) {
      if (line.rfind("Error : ", 0) == 0) outcome.detail = line.substr(8);
    }
    return outcome;
  }

  outcome.sockets = form.socketTexts;
  if (!Logged(lines, "   complete!!")) {
    outcome.detail = "the unit did not report a result";
    return outcome;
  }
  const bool anyFailed = std::any_of(outcome.sockets->begin(), outcome.sockets->end(),
                                     [](const std::string& t) { return t == "Fail"; });
  outcome.kind = anyFailed ? OperationOutcome::Kind::kSocketFailed : OperationOutcome::Kind::kSuccess;
  if (anyFailed) outcome.detail = "at least one socket failed";
  return outcome;
}

std::optional<uint16_t> AskBufferChecksum(Console& console) {
  const std::size_t from = console.Form().logText.size();
  if (!ReadBufferChecksum(console)) return std::nullopt;
  // The exchange's only outcome is its log line, "  : %04X".
  for (const std::string& line : LogLinesSince(console.Form().logText, from)) {
    if (line.size() == 8 && line.rfind("  : ", 0) == 0) {
      const unsigned long value = std::strtoul(line.c_str() + 4, nullptr, 16);
      return uint16_t(value);
    }
  }
  return std::nullopt;
}

}  // namespace ordevan
