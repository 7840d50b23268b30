#pragma once
// The operations of the console, by name: what an outcome, a progress event or a record is of.
#include <cstdint>
#include <string_view>

namespace ordevan {

enum class Operation : uint8_t {
  kDownload,
  kProgram,
  kVerify,
  kErase,
  kBlankCheck,
  kConnect,
  kUnitInfo,
  kSettings,
  kFileOpen,
  kFileChecksum,
  kDeviceChecksum,
  kBufferChecksum,
  kCounters,
  kDump,
  kReadBuffer,
  kPasswordChange,
  kPasswordCheck,
  kClearCount,
  kKeyLock,
  kFirmwareUpgrade,
  kFpgaCode,
  kSocketIds,
  kSocketCounts,
  // The window's production lock: a try of the unit's password to leave the mode or to end
  // the program while it holds.
  kLeaveProduction,
  kExit,  // the last: the records read their operation words back up to it
};

// "download", "program", "verify", "erase", "blank-check", "connect", ...
std::string_view OperationName(Operation operation);

}  // namespace ordevan
