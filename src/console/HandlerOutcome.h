#pragma once
// What a handler did, as data: one status from a fixed set and what the handler produced. The
// window renders it as it always has (log lines, message boxes, panel texts); the headless
// front end and the records read the status itself and never the log's wording.
#include <string_view>

namespace ordevan {

enum class HandlerStatus {
  kOk,
  kNotConnected,    // nothing was sent
  kBusy,            // another operation runs; nothing was sent
  kKeyLocked,       // the key-lock guard refused; nothing was sent
  kCancelled,       // the dialog was left without an answer; nothing was sent
  kNoDevice,        // no device is selected; nothing was sent
  kNoReply,         // the unit did not answer within the command's budget
  kShortReply,      // the unit's answer ended before its length
  kRefused,         // the unit answered, and not with yes
  kVddError,        // the unit reports the device's supply voltage failing
  kVppError,        // the unit reports the device's programming voltage failing
  kTransferBroken,  // a block was not acknowledged with its sum; the stop block went out
  kFileError,       // a file of the program directory could not be written or read
  kImageMissing,    // no image that may go to this unit; nothing was sent
  kStopped,         // the stop request ended it; a transfer sent its stop block
};

// A few words for the status, for messages that name it ("no reply", "refused").
std::string_view HandlerStatusText(HandlerStatus status);

struct NoData {};

template <typename Data = NoData, typename Status = HandlerStatus>
struct HandlerOutcome {
  Status status{};
  Data data{};
};

}  // namespace ordevan
