#include "console/HandlerOutcome.h"

namespace ordevan {
namespace {

// The views point at string literals, so what the lookups return stays valid for the whole run.
struct StatusWords {
  HandlerStatus status;
  std::string_view name;
  std::string_view text;
};

constexpr StatusWords kStatusWords[] = {
    {HandlerStatus::kOk, "ok", "done"},
    {HandlerStatus::kNotConnected, "not-connected", "not connected"},
    {HandlerStatus::kAlreadyConnected, "already-connected", "already connected"},
    {HandlerStatus::kBusy, "busy", "another operation runs"},
    {HandlerStatus::kKeyLocked, "key-locked", "the key lock is on"},
    {HandlerStatus::kCancelled, "cancelled", "cancelled"},
    {HandlerStatus::kNoDevice, "no-device", "no device selected"},
    {HandlerStatus::kAddress, "address", "the data range is not valid"},
    {HandlerStatus::kFileSize, "file-size", "the data range is larger than the device"},
    {HandlerStatus::kFileError, "file-error", "file error"},
    {HandlerStatus::kImageMissing, "image-missing", "no image for this unit"},
    {HandlerStatus::kTooLong, "too-long", "longer than the unit takes"},
    {HandlerStatus::kUnsupported, "unsupported", "not an operation run here"},
    {HandlerStatus::kWriteFailed, "write-failed", "the line did not take the request"},
    {HandlerStatus::kNoReply, "no-reply", "no reply"},
    {HandlerStatus::kShortReply, "short-reply", "reply cut short"},
    {HandlerStatus::kBadReply, "bad-reply", "not the expected reply"},
    {HandlerStatus::kHungUp, "hung-up", "the line hung up"},
    {HandlerStatus::kWrongBlockSum, "wrong-block-sum", "a block was not acknowledged"},
    {HandlerStatus::kStopped, "stopped", "stopped"},
    {HandlerStatus::kRefused, "refused", "refused"},
    {HandlerStatus::kVddError, "vdd-error", "VDD error"},
    {HandlerStatus::kVppError, "vpp-error", "VPP error"},
    {HandlerStatus::kSocketsFailed, "sockets-failed", "at least one socket failed"},
    {HandlerStatus::kNoUnit, "no-unit", "no unit answered"},
    {HandlerStatus::kPortBusy, "port-busy", "the port is in use by another program"},
    {HandlerStatus::kPortDenied, "port-denied", "the port may not be opened"},
    {HandlerStatus::kFirmwareUpgraded, "firmware-upgraded", "the firmware was upgraded"},
    {HandlerStatus::kUpgradeFailed, "upgrade-failed", "the firmware upgrade failed"},
    {HandlerStatus::kNeedsMaintenance, "needs-maintenance", "the unit needs maintenance"},
    {HandlerStatus::kMaintenanceAsked, "maintenance-asked", "the operator is asked for maintenance"},
};

// Returns a pointer into the static table, or null when no row matches; both callers check for
// that.
const StatusWords* WordsOf(HandlerStatus status) {
  for (const StatusWords& w : kStatusWords) {
    if (w.status == status) return &w;
  }
  return nullptr;
}

}  // namespace

// Gives the hyphenated form, "no-reply" for kNoReply, where HandlerStatusText gives "no reply".
std::string_view StatusName(HandlerStatus status) {
  const StatusWords* w = WordsOf(status);
  return w ? w->name : "unknown";
}

std::string_view HandlerStatusText(HandlerStatus status) {
  const StatusWords* w = WordsOf(status);
  return w ? w->text : "unknown";
}

// The switch has no default, so a compiler that checks enum switches can report a newly added
// value. A value outside the enum falls through to kNoReply.
HandlerStatus StatusOf(WireStatus wire) {
  switch (wire) {
    case WireStatus::kOk: return HandlerStatus::kOk;
    case WireStatus::kWriteFailed: return HandlerStatus::kWriteFailed;
    case WireStatus::kNoReply: return HandlerStatus::kNoReply;
    case WireStatus::kShortReply: return HandlerStatus::kShortReply;
    case WireStatus::kHungUp: return HandlerStatus::kHungUp;
  }
  return HandlerStatus::kNoReply;
}

// A missing acknowledgement counts as kNoReply, while a wrong sum keeps its own status, so the two
// stay distinct in the operator's text.
HandlerStatus StatusOf(StreamStatus stream) {
  switch (stream) {
    case StreamStatus::kDone: return HandlerStatus::kOk;
    case StreamStatus::kSourceFailed: return HandlerStatus::kFileError;
    case StreamStatus::kWrongSum: return HandlerStatus::kWrongBlockSum;
    case StreamStatus::kNoAck: return HandlerStatus::kNoReply;
    case StreamStatus::kHungUp: return HandlerStatus::kHungUp;
    case StreamStatus::kWriteFailed: return HandlerStatus::kWriteFailed;
    case StreamStatus::kStopped: return HandlerStatus::kStopped;
  }
  return HandlerStatus::kNoReply;
}

std::string_view VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::kOk: return "ok";
    case Verdict::kSocketFailed: return "socket-failed";
    case Verdict::kFailed: return "failed";
    case Verdict::kInterrupted: return "interrupted";
    case Verdict::kUsage: return "usage";
    case Verdict::kUnitRestarts: return "unit-restarts";
    case Verdict::kNeedsMaintenance: return "needs-maintenance";
  }
  // An unexpected verdict reads as a failure, so it can't pass for success.
  return "failed";
}

Verdict VerdictOf(HandlerStatus status) {
  switch (status) {
    case HandlerStatus::kOk: return Verdict::kOk;
    case HandlerStatus::kSocketsFailed: return Verdict::kSocketFailed;
    case HandlerStatus::kTooLong:
    case HandlerStatus::kUnsupported: return Verdict::kUsage;
    case HandlerStatus::kFirmwareUpgraded: return Verdict::kUnitRestarts;
    case HandlerStatus::kNeedsMaintenance:
    case HandlerStatus::kMaintenanceAsked: return Verdict::kNeedsMaintenance;
    default: return Verdict::kFailed;
  }
}

}  // namespace ordevan
