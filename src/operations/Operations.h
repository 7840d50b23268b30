#pragma once
// The socket operations: the command handlers the window's menu items, toolbar buttons and
// keys reach, and the exchanges they run.
#include <cstdint>

namespace ordevan {

class Console;

// Download (F4): the image over the data range into the unit's buffer, then SETINFO 31 and
// GETINFO.
void OnDownload(Console& console);
// The block transfer itself; true when every block was acknowledged by its sum.
bool DownloadImage(Console& console);

// Program (F5): PROGRAM, its stage messages, RESULT, then the counters.
void OnProgram(Console& console);
// True when the run ended with a RESULT message.
bool ProgramSockets(Console& console);

// Verify (F6), Erase (F7), Blank Check (F8).
void OnVerify(Console& console);
void OnErase(Console& console);
void OnBlankCheck(Console& console);
bool VerifySockets(Console& console);
bool EraseSockets(Console& console);
bool BlankCheckSockets(Console& console);

// Device Checksum and Buffer Checksum. Their keys are F10 and F9, the reverse of what the
// menu texts name; the window binds them that way.
void OnDeviceChecksum(Console& console);
void OnBufferChecksum(Console& console);
bool ReadDeviceChecksum(Console& console);
bool ReadBufferChecksum(Console& console);

// Percentage of a transfer after `done` bytes of `span`, as the status bar shows it: whole
// percent, at most 100, without overflowing 32 bits on the largest ranges.
int DownloadPercent(uint32_t done, uint32_t span);

}  // namespace ordevan
