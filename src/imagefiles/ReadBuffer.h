#pragma once
// Read Buffer: the unit's buffer memory over the range the unit reports, back into a hex file
// ("corvexa.hex" in the program directory), after the unit's password.
#include <cstddef>
#include <cstdint>
#include <functional>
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

// The unit's verdict on the password the operator gives for Read Buffer. The front end gets
// it (its Check Password dialog, or the password source, and access/'s CheckPassword; kCancelled
// when the operator gave none); Read Buffer asks for it once its own checks have passed.
using PasswordCheck = std::function<HandlerOutcome<>()>;

// Read Buffer (32783, F12) into `destination`: while connected and idle, the password check,
// then the transfer; the idle flag is clear meanwhile. kNotConnected or kBusy when nothing was
// asked; kCancelled or kRefused (told) when the password was not accepted.
HandlerOutcome<std::string> ReadBuffer(Console& console, const PasswordCheck& checkPassword,
                                       const std::string& destination);
// Where Read Buffer writes in a program directory (ending in its separator): "corvexa.hex".
std::string ReadBufferPath(const std::string& programDirectory);
// The highest address Read Buffer reads: the end of the unit's buffer (the largest memory of
// the catalogue), within the largest image.
uint32_t ReadBufferEnd();
// The transfer itself. The file appears, complete, only when every page came whole; a short or
// missing reply, or the console's stop request before a page, leaves whatever `destination`
// held before. kOk with the file's path, kAddress, kFileSize (a range past ReadBufferEnd),
// kFileError, kStopped or a wire status.
HandlerOutcome<std::string> ReadBufferToHexFile(Console& console, const std::string& destination);

}  // namespace ordevan
