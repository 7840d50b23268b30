#include "window/ResultPresentation.h"

#include "window/BusyText.h"

namespace ordevan::ui {

bool HasSocketResults(Operation operation) {
  switch (operation) {
    case Operation::kProgram:
    case Operation::kVerify:
    case Operation::kErase:
    case Operation::kBlankCheck: return true;
    default: return false;
  }
}

bool IsLineFailure(HandlerStatus status) {
  switch (status) {
    case HandlerStatus::kNoReply:
    case HandlerStatus::kHungUp:
    case HandlerStatus::kWriteFailed:
    case HandlerStatus::kShortReply: return true;
    default: return false;
  }
}

std::string SocketListText(SocketMask sockets) {
  std::string numbers;
  int count = 0;
  int last = 0;
  for (int socket = 1; socket <= kSocketCount; ++socket) {
    if (!sockets.Has(socket)) continue;
    if (count > 0) {
      if (!numbers.empty()) numbers += ", ";
      numbers += std::to_string(last);
    }
    last = socket;
    ++count;
  }
  if (count == 0) return {};
  if (count == 1) return "socket " + std::to_string(last);
  return "sockets " + numbers + " and " + std::to_string(last);
}

std::string OperationTitle(Operation operation) {
  switch (operation) {
    case Operation::kDownload: return "Download";
    case Operation::kProgram: return "Program";
    case Operation::kVerify: return "Verify";
    case Operation::kErase: return "Erase";
    case Operation::kBlankCheck: return "Blank Check";
    case Operation::kConnect: return "USB Connect";
    case Operation::kUnitInfo: return "Unit information";
    case Operation::kSettings: return "Settings";
    case Operation::kFileOpen: return "File Open";
    case Operation::kFileChecksum: return "File Checksum";
    case Operation::kDeviceChecksum: return "Device Checksum";
    case Operation::kBufferChecksum: return "Buffer Checksum";
    case Operation::kCounters: return "Counters";
    case Operation::kDump: return "Dump";
    case Operation::kReadBuffer: return "Read Buffer";
    case Operation::kPasswordChange: return "Password Change";
    case Operation::kPasswordCheck: return "Check Password";
    case Operation::kClearCount: return "Clear Count";
    case Operation::kKeyLock: return "Key Lock";
    case Operation::kFirmwareUpgrade: return "F/W Upgrade";
    case Operation::kFpgaCode: return "FPGA download";
    case Operation::kSocketIds: return "Socket ids";
    case Operation::kSocketCounts: return "Socket counts";
  }
  return "The operation";
}

ResultPresentation PresentOutcome(Operation operation, HandlerStatus status,
                                  std::optional<SocketMask> failureMask) {
  ResultPresentation r;
  const std::string title = OperationTitle(operation);
  // Refused before anything was sent: the window's states already said why.
  if (status == HandlerStatus::kNotConnected || status == HandlerStatus::kBusy) return r;

  const bool sockets = HasSocketResults(operation);
  const bool resulted = status == HandlerStatus::kOk || status == HandlerStatus::kSocketsFailed;
  if (sockets && resulted) {
    r.failed = failureMask.value_or(status == HandlerStatus::kOk ? SocketMask() : SocketMask::All());
    for (int socket = 1; socket <= kSocketCount; ++socket) {
      r.marks[std::size_t(socket - 1)] = r.failed.Has(socket) ? SocketMark::kFail : SocketMark::kPass;
    }
    r.failedSockets = r.failed.Count();
    r.verdict = r.failedSockets == 0 ? VerdictKind::kPass : VerdictKind::kFail;
    r.statusLine = title + ": " + (r.failedSockets == 0 ? std::string("all 8 sockets passed")
                                                        : SocketListText(r.failed) + " failed");
    return r;
  }
  if (sockets) {
    // The boxes say "Fail" as they always have; no part was found bad.
    r.marks.fill(SocketMark::kUnknown);
    r.verdict = VerdictKind::kNoResult;
  }
  if (status == HandlerStatus::kOk) {
    r.statusLine = title + ": done";
  } else if (IsLineFailure(status)) {
    r.statusLine = title + ": no reply from the unit";
    if (status == HandlerStatus::kHungUp) r.statusLine += " (the line hung up: cable or power)";
  } else if (status == HandlerStatus::kStopped && operation == Operation::kDownload) {
    r.statusLine = title + ": stopped; the unit's buffer holds an incomplete image";
  } else if (status == HandlerStatus::kStopped && operation == Operation::kReadBuffer) {
    r.statusLine = title + ": stopped; the file was left as it was";
  } else if (status == HandlerStatus::kFileSize && operation == Operation::kReadBuffer) {
    r.statusLine = title + ": the unit's range does not fit its buffer; nothing was read";
  } else {
    r.statusLine = title + ": " + std::string(HandlerStatusText(status));
  }
  return r;
}

std::string FileOpenStatusLine(const HandlerOutcome<DataFileProblem>& opened,
                               const ImageState& image) {
  const std::string title = OperationTitle(Operation::kFileOpen) + ": ";
  if (opened.Ok()) {
    std::string line = title + "read as " + std::string(DataFileFormatTitle(image.format));
    if (!image.imageName.empty()) {
      // The name is the file's: no control character of it reaches the status bar.
      std::string name = image.imageName;
      for (char& ch : name) {
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = '?';
      }
      line += ", named \"" + name + "\"";
    }
    return line;
  }
  if (opened.status != HandlerStatus::kFileError) return {};
  const std::string why = DataFileProblemText(opened.data);
  return title + "the file " + (why.empty() ? "could not be loaded" : why);
}

std::string VerdictText(const ResultPresentation& result) {
  switch (result.verdict) {
    case VerdictKind::kNotRun: return "NOT RUN";
    case VerdictKind::kPass: return "PASS";
    case VerdictKind::kFail: return "FAIL " + std::to_string(result.failedSockets);
    case VerdictKind::kNoResult: return "NO RESULT";
  }
  return "NOT RUN";
}

std::string ProductionVerdictText(const ResultPresentation& result) {
  if (result.verdict != VerdictKind::kFail) return VerdictText(result);
  std::string text = VerdictText(result) + ":";
  for (int socket = 1; socket <= kSocketCount; ++socket) {
    if (result.failed.Has(socket)) text += " " + std::to_string(socket);
  }
  return text;
}

std::string RunningVerdictText(const std::string& operation, std::chrono::seconds elapsed) {
  return operation + "\u2026 " + DurationText(elapsed);
}

std::string FailedSocketsLogLine(SocketMask mask) {
  const std::string sockets = SocketListText(mask);
  return sockets.empty() ? std::string() : sockets + " failed";
}

TileState TileStateOf(SocketMark mark) {
  switch (mark) {
    case SocketMark::kNotRun: return TileState::kIdle;
    case SocketMark::kPass: return TileState::kPass;
    case SocketMark::kFail: return TileState::kFail;
    case SocketMark::kUnknown: return TileState::kUnknown;
  }
  return TileState::kIdle;
}

namespace {
constexpr const char* kTileWords[] = {"PASS", "DONE", "FAIL", "RUNNING", "UNKNOWN"};
}  // namespace

std::string TileWord(TileState state, Operation operation) {
  switch (state) {
    case TileState::kIdle: return {};
    case TileState::kRunning: return kTileWords[3];
    case TileState::kPass: return operation == Operation::kErase ? kTileWords[1] : kTileWords[0];
    case TileState::kFail: return kTileWords[2];
    case TileState::kUnknown: return kTileWords[4];
  }
  return {};
}

std::span<const char* const> TileWords() { return kTileWords; }

}  // namespace ordevan::ui
