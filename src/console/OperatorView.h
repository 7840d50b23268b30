#pragma once
// The operator's view of every operation: the one home of the log lines, message box texts and
// socket texts. Operations name what is to be shown (a typed line at the moment it must appear,
// or their outcome at the end); this renders it. Nothing reads these texts back to decide.
#include <cstdint>
#include <string>
#include <string_view>

#include "console/HandlerOutcome.h"
#include "console/Operation.h"

namespace ordevan {

class Console;

// The fixed lines of the operator log.
enum class LogLine : uint16_t {
  kEmpty,
  // Connection.
  kConnected,
  kConnectionError,
  kVersionError,
  kDisconnected,
  // Writer settings with the data range.
  kBufferChecksumBegins,
  // Download.
  kDownloadBegins,
  kUsbDisconnected,
  kKeyLocked,
  kAddressError,
  kDeviceError,
  kFileSizeError,
  kFail,
  kSuccess,
  // Program and the socket commands.
  kProgramHeader,
  kStageProgram,
  kStageWrite,
  kStageVerify,
  kStageErase,
  kStageBlankCheck,
  kStageProtection,
  kComplete,          // Program's, without a blank line after it
  kCompleteAndBreak,  // Verify's, Erase's and Blank Check's
  kStageFail,         // a reply that did not come whole
  kStageUnknown,      // a stage message of no known stage
  kVerifyHeader,
  kEraseHeader,
  kBlankCheckHeader,
  kDeviceChecksumHeader,
  kBufferChecksumHeader,
  // File Open and the file checksum.
  kFileOpen,
  kFileCheck,
  kFileConversion,
  kFileChecksum,
  kFileOk,
  kFileError,
  kStartAddressError,
  kEndAddressError,
  kRangeError,  // "Error : Address" without a blank line (file checksum, Read Buffer)
  // Read Buffer.
  kBufferRangeError,  // the unit's range does not fit its buffer
  kReadBufferBegins,
  kNoFile,
  kCompleted,
  // Firmware upgrade and FPGA code.
  kAsterisks,
  kAsterisksAndBreak,
  kFirmwareUpgradeTitle,
  kUpgradeDataBegins,
  kUpgradeImageError,   // [F18A]
  kUpgradeFileError,    // [F184]
  kUpgradeRefused,      // [E200]
  kUpgradeBlockFailed,  // [E201]
  kUpgradeDownloaded,
  kUpgradeInstalling,
  kUpgradeSuccess,
  kPowerCycle1,
  kPowerCycle2,
  kPowerCycle3,
  kPowerCycle4,
  kFpgaBegins,
  kFpgaSent,
};

// The fixed texts of message boxes.
enum class Notice : uint8_t {
  kKeyLocked,
  kPasswordError,
  kPasswordChanged,
  kCounterCleared,
  kClearCountNoReply,
  kDumpVddError,
  kDumpVppError,
  kDumpAddressError,
  kStandInImages,
};

// The words of the socket-state panel.
enum class SocketWord : uint8_t { kSuccess, kDone, kFail, kBlankCheck };

class OperatorView {
 public:
  virtual ~OperatorView() = default;

  virtual std::string_view Text(LogLine line) const;
  virtual std::string_view Text(Notice notice) const;
  virtual std::string_view Text(SocketWord word) const;
  // "Socket #1" ... "Socket #8".
  virtual std::string SocketLabel(int socket) const;

  // Lines that carry a value.
  virtual std::string FirmwareVersionLine(uint16_t version) const;
  virtual std::string ChecksumLine(uint16_t checksum) const;
  // Read Buffer's message box for a range the unit's buffer cannot hold.
  virtual std::string BufferRangeNotice(uint32_t start, uint32_t end, uint32_t bufferEnd) const;

  // The lines that close an operation, from its outcome: what each failure and the success
  // are called in the log.
  void ShowClosing(Console& console, Operation operation, HandlerStatus status) const;
};

// The view the programs show.
const OperatorView& StandardView();

}  // namespace ordevan
