#pragma once
// The socket operations: the command handlers the window's menu items, toolbar buttons and
// keys reach, and the exchanges they run. Each returns its outcome; the log, the panel and the
// message boxes have shown it by then.
#include <cstdint>

#include "console/HandlerOutcome.h"
#include "console/UnitState.h"
#include "operations/SocketResults.h"

namespace ordevan {

class Console;

// Download (F4): the image over the data range into the unit's buffer, then SETINFO 31 and
// GETINFO. kNotConnected, kKeyLocked, kAddress, kNoDevice, kFileSize, kFileError, a wire status,
// kRefused (DOWNLOAD or SETINFO), kWrongBlockSum or kStopped when it did not complete.
HandlerOutcome<> OnDownload(Console& console);
// The block transfer itself, of the image over `range` into the unit's buffer for `device`;
// kOk when every block was acknowledged by its sum.
HandlerOutcome<> DownloadImage(Console& console, DataRange range, const SelectedDevice& device);

// Program (F5): PROGRAM, its stage messages, RESULT, then the counters. kOk or kSocketsFailed
// when RESULT came; kFirmwareUpgraded when the upgrade word stood in Start Address.
HandlerOutcome<SocketResult> OnProgram(Console& console);
HandlerOutcome<SocketResult> ProgramSockets(Console& console);

// Verify (F6), Erase (F7), Blank Check (F8): kOk or kSocketsFailed when RESULT came.
HandlerOutcome<SocketResult> OnVerify(Console& console);
HandlerOutcome<SocketResult> OnErase(Console& console);
HandlerOutcome<SocketResult> OnBlankCheck(Console& console);
HandlerOutcome<SocketResult> VerifySockets(Console& console);
HandlerOutcome<SocketResult> EraseSockets(Console& console);
HandlerOutcome<SocketResult> BlankCheckSockets(Console& console);

// Device Checksum and Buffer Checksum, with the unit's sum. Their keys are F10 and F9, the
// reverse of what the menu texts name; the window binds them that way.
HandlerOutcome<uint16_t> OnDeviceChecksum(Console& console);
HandlerOutcome<uint16_t> OnBufferChecksum(Console& console);
HandlerOutcome<uint16_t> ReadDeviceChecksum(Console& console);
HandlerOutcome<uint16_t> ReadBufferChecksum(Console& console);

// Percentage of a transfer after `done` bytes of `span`, as the status bar shows it: whole
// percent, at most 100, without overflowing 32 bits on the largest ranges.
int DownloadPercent(uint32_t done, uint32_t span);

}  // namespace ordevan
