#include "console/Operation.h"

namespace ordevan {

std::string_view OperationName(Operation operation) {
  switch (operation) {
    case Operation::kDownload: return "download";
    case Operation::kProgram: return "program";
    case Operation::kVerify: return "verify";
    case Operation::kErase: return "erase";
    case Operation::kBlankCheck: return "blank-check";
    case Operation::kConnect: return "connect";
    case Operation::kUnitInfo: return "info";
    case Operation::kSettings: return "settings";
    case Operation::kFileOpen: return "open";
    case Operation::kFileChecksum: return "file-checksum";
    case Operation::kDeviceChecksum: return "device-checksum";
    case Operation::kBufferChecksum: return "buffer-checksum";
    case Operation::kCounters: return "counters";
    case Operation::kDump: return "dump";
    case Operation::kReadBuffer: return "read-buffer";
    case Operation::kPasswordChange: return "change-password";
    case Operation::kPasswordCheck: return "check-password";
    case Operation::kClearCount: return "clear-count";
    case Operation::kKeyLock: return "key-lock";
    case Operation::kFirmwareUpgrade: return "upgrade-firmware";
    case Operation::kFpgaCode: return "download-fpga";
    case Operation::kSocketIds: return "socket-ids";
    case Operation::kSocketCounts: return "socket-counts";
    case Operation::kLeaveProduction: return "leave-production";
    case Operation::kExit: return "exit";
  }
  return "unknown";
}

}  // namespace ordevan
