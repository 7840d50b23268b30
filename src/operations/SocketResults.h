#pragma once
// The socket-state panel, the RESULT reply and the one exchange that Verify, Erase, Blank
// Check and both checksums share: a bare socket command answered by RESULT.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "link/Packet.h"

namespace ordevan {

class Console;

inline constexpr int kSocketCount = 8;
using SocketTexts = std::array<std::string, kSocketCount>;

inline constexpr std::string_view kSuccessText = "Success";
inline constexpr std::string_view kDoneText = "Done";
inline constexpr std::string_view kFailText = "Fail";
inline constexpr std::string_view kBlankCheckText = "Blank Check";

// RESULT reply layout.
namespace result {
inline constexpr std::string_view kKeyword = "RESULT";
inline constexpr std::size_t kFailureMask = 6;  // bit n - 1 set: socket n failed
inline constexpr std::size_t kChecksum = 6;     // 16 bits, high byte first
}  // namespace result

// "Socket #1" ... "Socket #8".
SocketTexts SocketLabels();
// The same text in all eight boxes.
SocketTexts AllSockets(std::string_view text);

// Sets the eight texts and refreshes the form at once.
void ShowAllSockets(Console& console, const SocketTexts& texts);
// Sets the texts from the mask without refreshing; the next log line shows them.
void ShowSocketResults(Console& console, std::string_view successText, std::string_view failureText,
                       uint8_t failureMask);

// True when the first bytes are "RESULT".
bool IsResultReply(std::span<const uint8_t> reply);

struct SocketExchange {
  std::string_view header;      // logged first
  SocketTexts openingTexts;     // shown while the unit works
  const CommandSpec& command;   // keyword, reply length and poll budget
  const char* progressCaption;  // an indicator for the exchange, or none
  // Acts on a whole RESULT reply (command.replyLength bytes).
  std::function<void(std::span<const uint8_t> reply)> onResult;
};

// Header, opening texts, drain, the command, the wait; then either onResult or "Fail" in all
// eight boxes and "   Fail!!\r\n". True when RESULT came.
bool RunSocketExchange(Console& console, const SocketExchange& exchange);

}  // namespace ordevan
