#pragma once
// Read Buffer: the unit's buffer memory over the range the unit reports, back into
// "corvexa.hex" in the program directory, after the unit's password.
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/HandlerOutcome.h"

namespace ordevan {

class Console;

// READBUFFER request payload (after the keyword): the buffer address of the first byte wanted,
// least significant byte first; no sum follows.
namespace readbuffer {
inline constexpr std::size_t kAddress = 0;
inline constexpr std::size_t kPayloadSize = 4;
}  // namespace readbuffer

// Read Buffer (32783, F12): while connected and idle, the password check, then the transfer;
// the idle flag is clear meanwhile.
// kCancelled or kRefused when the password was not accepted.
HandlerOutcome<std::string> OnReadBuffer(Console& console);
// The highest address Read Buffer reads: the end of the unit's buffer (the largest memory of
// the catalogue), within the largest image.
uint32_t ReadBufferEnd();
// The transfer itself. The file appears, complete, only when every page came whole; a short or
// missing reply, or the console's stop request before a page, leaves whatever "corvexa.hex"
// held before. kOk with the file's path, kAddress, kFileSize (a range past ReadBufferEnd),
// kFileError, kStopped or a wire status.
HandlerOutcome<std::string> ReadBufferToHexFile(Console& console);

}  // namespace ordevan
