#include "operations/SocketResults.h"

#include <algorithm>
#include <optional>

#include "console/Console.h"

namespace ordevan {

SocketTexts SocketLabels() {
  SocketTexts texts;
  for (int i = 0; i < kSocketCount; ++i) texts[i] = "Socket #" + std::to_string(i + 1);
  return texts;
}

SocketTexts AllSockets(std::string_view text) {
  SocketTexts texts;
  texts.fill(std::string(text));
  return texts;
}

void ShowAllSockets(Console& console, const SocketTexts& texts) {
  console.TakeFormValues();
  console.Form().socketTexts = texts;
  console.ShowFormValues();
}

void ShowSocketResults(Console& console, std::string_view successText, std::string_view failureText,
                       uint8_t failureMask) {
  auto& texts = console.Form().socketTexts;
  for (int i = 0; i < kSocketCount; ++i) {
    texts[i] = std::string((failureMask >> i) & 1 ? failureText : successText);
  }
}

bool IsResultReply(std::span<const uint8_t> reply) {
  return reply.size() >= result::kKeyword.size() &&
         std::equal(result::kKeyword.begin(), result::kKeyword.end(), reply.begin());
}

bool RunSocketExchange(Console& console, const SocketExchange& exchange) {
  CCommPort& port = console.Port();
  console.AppendLog(exchange.header);
  std::optional<CProgressIndicator> progress;
  if (exchange.progressCaption) progress.emplace(console, exchange.progressCaption);
  ShowAllSockets(console, exchange.openingTexts);
  Drain(port);
  const Packet packet = BuildPacket(exchange.command);
  port.Write(packet.data(), int(packet.size()));

  // Room for a poll that finds more than the reply; only the reply's own bytes are judged.
  uint8_t reply[64] = {};
  const int want = exchange.command.replyLength;
  const int got = WaitReply(port, reply, int(sizeof reply), want, exchange.command.polls);
  const std::span<const uint8_t> whole(reply, std::size_t(std::min(got, want)));
  if (got >= want && IsResultReply(whole)) {
    if (exchange.onResult) exchange.onResult(whole);
    return true;
  }
  ShowAllSockets(console, AllSockets(kFailText));
  console.AppendLog("   Fail!!\r\n");
  return false;
}

}  // namespace ordevan
