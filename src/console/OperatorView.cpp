#include "console/OperatorView.h"

#include <initializer_list>

#include "console/Console.h"

namespace ordevan {
namespace {

// Each row carries its own key, so the table's order need not follow the enum's.
struct LineText {
  LogLine line;
  std::string_view text;
};

constexpr std::string_view kAsteriskRow = "***********************************";

constexpr LineText kLines[] = {
    {LogLine::kEmpty, ""},
    {LogLine::kConnected, " * Ordevan is connected *"},
    {LogLine::kConnectionError, "  ** Connection Error!! **  \r\n"},
    {LogLine::kVersionError, "  Error : Version "},
    {LogLine::kDisconnected, " * Ordevan is disconnected *\r\n"},
    {LogLine::kBufferChecksumBegins, "Buffer Checksum..."},
    {LogLine::kDownloadBegins, "Download.."},
    {LogLine::kUsbDisconnected, "Error : USB Disconnected\r\n"},
    {LogLine::kKeyLocked, "Error : Key Locked\r\n"},
    {LogLine::kAddressError, "Error : Address\r\n"},
    {LogLine::kDeviceError, "Error : Device\r\n"},
    {LogLine::kFileSizeError, "Error : File Size"},
    {LogLine::kFail, "Fail!!\r\n"},
    {LogLine::kSuccess, "Success!!\r\n"},
    {LogLine::kProgramHeader, " [  PROGRAM  ] "},
    {LogLine::kStageProgram, "   - Program.."},
    {LogLine::kStageWrite, "   - Writing.."},
    {LogLine::kStageVerify, "   - Verification"},
    {LogLine::kStageErase, "   - Erase.."},
    {LogLine::kStageBlankCheck, "   - Blank Check.."},
    {LogLine::kStageProtection, "   - Protection.."},
    {LogLine::kComplete, "   complete!!"},
    {LogLine::kCompleteAndBreak, "   complete!!\r\n"},
    {LogLine::kStageFail, "   Fail!!\r\n"},
    {LogLine::kStageUnknown, "   Fail!!"},
    {LogLine::kVerifyHeader, " [  Verify  ] "},
    {LogLine::kEraseHeader, " [  Chip Erase  ] "},
    {LogLine::kBlankCheckHeader, " [  Blank Check  ] "},
    {LogLine::kDeviceChecksumHeader, " [ Device Checksum ] "},
    {LogLine::kBufferChecksumHeader, " [ Buffer Checksum ] "},
    {LogLine::kFileOpen, "File Open: "},
    {LogLine::kFileCheck, "File Check.."},
    {LogLine::kFileConversion, "File Conversion.."},
    {LogLine::kFileChecksum, "File Checksum.."},
    {LogLine::kFileOk, "OK!!"},
    {LogLine::kFileError, "Error!!"},
    {LogLine::kStartAddressError, "Error : Start Address"},
    {LogLine::kEndAddressError, "Error : End Address"},
    {LogLine::kRangeError, "Error : Address"},
    {LogLine::kBufferRangeError, "Error : Buffer Range"},
    {LogLine::kReadBufferBegins, "Read Buffer Memory.."},
    {LogLine::kNoFile, "No File exist\n"},
    {LogLine::kCompleted, "Completed!!"},
    {LogLine::kAsterisks, kAsteriskRow},
    {LogLine::kAsterisksAndBreak, "***********************************\r\n"},
    {LogLine::kFirmwareUpgradeTitle, "Ordevan FirmWare Upgrade"},
    {LogLine::kUpgradeDataBegins, "Download Upgrade Data"},
    {LogLine::kUpgradeImageError, "Application download error[F18A]"},
    {LogLine::kUpgradeFileError, "Application download error[F184]"},
    {LogLine::kUpgradeRefused, "Upgrade Fail!! [E200]"},
    {LogLine::kUpgradeBlockFailed, "Upgrade Fail!! [E201]"},
    {LogLine::kUpgradeDownloaded, "Download Success!!"},
    {LogLine::kUpgradeInstalling, "Start Ordevan Upgrade.. "},
    {LogLine::kUpgradeSuccess, "Success!!"},
    {LogLine::kPowerCycle1, " [1] Disconnect USB CABLE"},
    {LogLine::kPowerCycle2, " [2] Ordevan Power OFF"},
    {LogLine::kPowerCycle3, " [3] Ordevan Power ON"},
    {LogLine::kPowerCycle4, " [4] Connect USB CABLE"},
    {LogLine::kFpgaBegins, " *  Download FPGA Code  * "},
    {LogLine::kFpgaSent, " *  Upgrade FPGA Code  * "},
};

struct NoticeText {
  Notice notice;
  std::string_view text;
};

constexpr NoticeText kNotices[] = {
    {Notice::kKeyLocked, "Key Locked!!\r\nIf you use this function, you must disable 'Key Lock'."},
    {Notice::kPasswordError, "Error : Password!   "},
    {Notice::kPasswordChanged, "Success : Password Changed!   "},
    {Notice::kCounterCleared, "Success : Counter Cleared!   "},
    // No reply byte at all: the unit may not have cleared anything, so the counts stay.
    {Notice::kClearCountNoReply, "Error : No Reply!   "},
    {Notice::kDumpVddError, "Error VDD"},
    {Notice::kDumpVppError, "Error VPP"},
    {Notice::kDumpAddressError, "Error Address"},
    {Notice::kStandInImages,
     "This console was built without the maker's firmware and FPGA images.\r\n"
     "Nothing was sent to the unit."},
};

// How an operation ends in the log. A row with kAnyStatus serves every status the rows before
// it do not name; the panel then shows "Fail" in every box where the row says so.
constexpr HandlerStatus kAnyStatus = HandlerStatus(0xFF);
// The number of lines is stored because an unused entry of the array is zero, and zero is kEmpty,
// a real log line. Without the count, a row with one line would log an empty one after it.
struct Closing {
  Operation operation;
  HandlerStatus status;
  bool socketsFail;
  LogLine lines[2];
  int count;
};

// The first row that fits wins, so an operation's kAnyStatus row must come after its specific
// ones; placed earlier, it would hide them. An operation with no row here, such as kConnect,
// closes without any line.
constexpr Closing kClosings[] = {
    {Operation::kDownload, HandlerStatus::kOk, false, {LogLine::kSuccess}, 1},
    {Operation::kDownload, HandlerStatus::kNotConnected, false, {LogLine::kUsbDisconnected}, 1},
    {Operation::kDownload, HandlerStatus::kKeyLocked, false, {LogLine::kKeyLocked}, 1},
    {Operation::kDownload, HandlerStatus::kAddress, false, {LogLine::kAddressError}, 1},
    {Operation::kDownload, HandlerStatus::kNoDevice, false, {LogLine::kDeviceError}, 1},
    {Operation::kDownload, HandlerStatus::kFileSize, false,
     {LogLine::kFileSizeError, LogLine::kFail}, 2},
    {Operation::kDownload, kAnyStatus, false, {LogLine::kFail}, 1},

    {Operation::kProgram, HandlerStatus::kOk, false, {LogLine::kComplete}, 1},
    {Operation::kProgram, HandlerStatus::kSocketsFailed, false, {LogLine::kComplete}, 1},
    {Operation::kProgram, HandlerStatus::kRefused, true, {LogLine::kFail}, 1},
    {Operation::kProgram, HandlerStatus::kBadReply, true, {LogLine::kStageUnknown}, 1},
    {Operation::kProgram, kAnyStatus, true, {LogLine::kStageFail}, 1},

    {Operation::kVerify, HandlerStatus::kOk, false, {LogLine::kCompleteAndBreak}, 1},
    {Operation::kVerify, HandlerStatus::kSocketsFailed, false, {LogLine::kCompleteAndBreak}, 1},
    {Operation::kVerify, kAnyStatus, true, {LogLine::kStageFail}, 1},
    {Operation::kErase, HandlerStatus::kOk, false, {LogLine::kCompleteAndBreak}, 1},
    {Operation::kErase, HandlerStatus::kSocketsFailed, false, {LogLine::kCompleteAndBreak}, 1},
    {Operation::kErase, kAnyStatus, true, {LogLine::kStageFail}, 1},
    {Operation::kBlankCheck, HandlerStatus::kOk, false, {LogLine::kCompleteAndBreak}, 1},
    {Operation::kBlankCheck, HandlerStatus::kSocketsFailed, false, {LogLine::kCompleteAndBreak}, 1},
    {Operation::kBlankCheck, kAnyStatus, true, {LogLine::kStageFail}, 1},
    // A checksum that came is its own line, with the value.
    {Operation::kDeviceChecksum, HandlerStatus::kOk, false, {}, 0},
    {Operation::kDeviceChecksum, kAnyStatus, true, {LogLine::kStageFail}, 1},
    {Operation::kBufferChecksum, HandlerStatus::kOk, false, {}, 0},
    {Operation::kBufferChecksum, kAnyStatus, true, {LogLine::kStageFail}, 1},
};

// Refusals before anything was sent end silently for these operations.
bool SilentRefusal(Operation operation, HandlerStatus status) {
  // Download reports these refusals too: kNotConnected has its own row, and kBusy falls through to
  // the kAnyStatus row and logs "Fail!!".
  if (operation == Operation::kDownload) return false;
  return status == HandlerStatus::kNotConnected || status == HandlerStatus::kBusy;
}

}  // namespace

std::string_view OperatorView::Text(LogLine line) const {
  for (const LineText& l : kLines) {
    if (l.line == line) return l.text;
  }
  // A line without a row gives an empty view, which looks the same as the text of kEmpty.
  return {};
}

std::string_view OperatorView::Text(Notice notice) const {
  for (const NoticeText& n : kNotices) {
    if (n.notice == notice) return n.text;
  }
  return {};
}

std::string_view OperatorView::Text(SocketWord word) const {
  switch (word) {
    case SocketWord::kSuccess: return "Success";
    case SocketWord::kDone: return "Done";
    case SocketWord::kFail: return "Fail";
    case SocketWord::kBlankCheck: return "Blank Check";
  }
  return {};
}

std::string OperatorView::SocketLabel(int socket) const {
  return "Socket #" + std::to_string(socket);
}

std::string OperatorView::FirmwareVersionLine(uint16_t version) const {
  // The high byte is the major number and the low byte the minor one, both in hexadecimal: 0x0105
  // prints as 1.05, and 0x0A12 as a.12.
  return FormatText("     Firmware Version : %x.%02x \r\n", unsigned(version >> 8),
                    unsigned(version & 0xFF));
}

std::string OperatorView::ChecksumLine(uint16_t checksum) const {
  // Padded to four upper-case hex digits, so 0x2F prints as 002F.
  return FormatText("  : %04X\r\n", unsigned(checksum));
}

std::string OperatorView::BufferRangeNotice(uint32_t start, uint32_t end,
                                            uint32_t bufferEnd) const {
  return FormatText("%s\r\nThe unit reports the range %08X-%08X, which does not fit its buffer "
                    "(00000000-%08X).\r\nNothing was read.",
                    std::string(Text(LogLine::kBufferRangeError)).c_str(), unsigned(start),
                    unsigned(end), unsigned(bufferEnd));
}

// A Program that ends with kNoReply passes the rows for kOk, kSocketsFailed, kRefused and
// kBadReply, then stops at kAnyStatus: "Fail" goes to the socket panel and kStageFail to the log.
// With kSocketsFailed the log says complete and the panel is left alone here, so the results of
// the single sockets are not overwritten.
void OperatorView::ShowClosing(Console& console, Operation operation, HandlerStatus status) const {
  if (SilentRefusal(operation, status)) return;
  for (const Closing& c : kClosings) {
    // A row with no lines still counts as a match. It keeps a checksum that came with kOk from
    // reaching the failure row below it.
    if (c.operation != operation || (c.status != status && c.status != kAnyStatus)) continue;
    if (c.socketsFail) {
      // The words come through the virtual Text, so a derived view that renames kFail changes the
      // panel as well.
      SocketTexts texts;
      texts.fill(std::string(Text(SocketWord::kFail)));
      console.ShowSockets(texts);
    }
    for (int i = 0; i < c.count; ++i) console.Log(c.lines[i]);
    return;
  }
}

const OperatorView& StandardView() {
  // Built on the first call and shared by every caller afterwards; the language makes that first
  // construction safe across threads.
  static const OperatorView view;
  return view;
}

}  // namespace ordevan
