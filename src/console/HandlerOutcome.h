#pragma once
// What an operation did, as data: one status from a fixed set and what the operation produced.
// The operator's view (log lines, message boxes, socket texts) is rendered from it; the
// headless front end, the records and every other reader judge the status itself, never the
// wording of the log.
#include <cstdint>
#include <string_view>

#include "link/WireReply.h"

namespace ordevan {

enum class HandlerStatus : uint8_t {
  kOk,
  // Refused before anything was sent.
  kNotConnected,
  kAlreadyConnected,
  kBusy,          // another operation runs
  kKeyLocked,     // the key-lock guard refused
  kCancelled,     // the dialog was left without an answer
  kNoDevice,      // no device is selected
  kAddress,       // the data range is not valid
  kFileSize,      // the data range ends beyond the device's memory, or the largest image
  kFileError,     // a file of the program directory or the data file could not be read or written
  kImageMissing,  // no image that may go to this unit
  kTooLong,       // a password longer than the unit takes
  kUnsupported,   // not an operation this call runs
  // On the wire.
  kWriteFailed,    // the line did not take the request
  kNoReply,        // the unit did not answer within the command's budget
  kShortReply,     // the unit's answer ended before its length
  kBadReply,       // bytes that are not the expected reply
  kHungUp,         // the line hung up: cable pulled or power lost
  kWrongBlockSum,  // a block was answered with another sum; the stop block went out
  kStopped,        // the stop request ended it; a transfer sent its stop block
  // The unit's verdict.
  kRefused,        // the unit answered, and not with yes (a wrong password among others)
  kVddError,       // the unit reports the device's supply voltage failing
  kVppError,       // the unit reports the device's programming voltage failing
  kSocketsFailed,  // the unit reported results, and at least one socket failed
  // What a connect found.
  kNoUnit,            // no port answered
  kPortBusy,          // no port answered, and one was held by another program
  kPortDenied,        // no port answered, and one refused its permission
  kFirmwareUpgraded,  // the unit had other firmware and took the carried one; it restarts
  kUpgradeFailed,     // the unit has other firmware and the upgrade did not complete
  kNeedsMaintenance,  // the unit needs its firmware or FPGA code, and the policy did not allow it
  kMaintenanceAsked,  // the unit needs maintenance, and the policy leaves it to the operator
};

// A stable name for records and JSON ("ok", "no-reply", ...).
std::string_view StatusName(HandlerStatus status);
// A few words for messages that name it ("no reply", "refused").
std::string_view HandlerStatusText(HandlerStatus status);

// How a step or a cycle came out, for exit codes, records and yield.
enum class Verdict : uint8_t {
  kOk,
  kSocketFailed,  // the operation completed, and at least one socket failed
  kFailed,
  kInterrupted,   // the unit dropped out of a Program: the parts' state is unknown
  kUsage,         // refused before anything was sent, for the way it was asked
  kUnitRestarts,  // a connect upgraded the firmware
  kNeedsMaintenance,  // a connect found a unit that needs maintenance it was not allowed to do
};

// "ok", "socket-failed", "failed", "interrupted", "usage", "unit-restarts",
// "needs-maintenance".
std::string_view VerdictName(Verdict verdict);
// The verdict of an operation that ended with `status`.
Verdict VerdictOf(HandlerStatus status);

// The status of a wire exchange or block transfer that did not complete.
HandlerStatus StatusOf(WireStatus wire);
HandlerStatus StatusOf(StreamStatus stream);

struct NoData {};

template <typename Data = NoData>
struct HandlerOutcome {
  HandlerStatus status{};
  Data data{};
  bool Ok() const { return status == HandlerStatus::kOk; }
};

}  // namespace ordevan
