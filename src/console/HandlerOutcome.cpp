#include "console/HandlerOutcome.h"

namespace ordevan {

std::string_view HandlerStatusText(HandlerStatus status) {
  switch (status) {
    case HandlerStatus::kOk: return "done";
    case HandlerStatus::kNotConnected: return "not connected";
    case HandlerStatus::kBusy: return "another operation runs";
    case HandlerStatus::kKeyLocked: return "the key lock is on";
    case HandlerStatus::kCancelled: return "cancelled";
    case HandlerStatus::kNoDevice: return "no device selected";
    case HandlerStatus::kNoReply: return "no reply";
    case HandlerStatus::kShortReply: return "reply cut short";
    case HandlerStatus::kRefused: return "refused";
    case HandlerStatus::kVddError: return "VDD error";
    case HandlerStatus::kVppError: return "VPP error";
    case HandlerStatus::kTransferBroken: return "a block was not acknowledged";
    case HandlerStatus::kFileError: return "file error";
    case HandlerStatus::kImageMissing: return "no image for this unit";
    case HandlerStatus::kStopped: return "stopped";
  }
  return "unknown";
}

}  // namespace ordevan
