#include "operations/SocketResults.h"

#include <algorithm>
#include <optional>

#include "console/Console.h"
#include "link/Exchange.h"

namespace ordevan {

SocketTexts SocketLabels(const OperatorView& view) {
  SocketTexts texts;
  for (int i = 0; i < kSocketCount; ++i) texts[std::size_t(i)] = view.SocketLabel(i + 1);
  return texts;
}

SocketTexts AllSockets(std::string_view text) {
  SocketTexts texts;
  texts.fill(std::string(text));
  return texts;
}

SocketTexts MaskTexts(const OperatorView& view, SocketWord success, SocketMask failed) {
  SocketTexts texts;
  for (int socket = 1; socket <= kSocketCount; ++socket) {
    texts[std::size_t(socket - 1)] =
        std::string(view.Text(failed.Has(socket) ? SocketWord::kFail : success));
  }
  return texts;
}

HandlerOutcome<ResultReply> RunSocketExchange(Console& console, const SocketExchange& exchange) {
  console.Log(exchange.header);
  // Declared outside the if so the progress display lasts until the function returns.
  std::optional<ProgressScope> progress;
  if (exchange.progressCaption) {
    progress.emplace(console.Ui(), exchange.operation, exchange.progressCaption);
  }
  console.ShowSockets(exchange.openingTexts);
  HandlerOutcome<ResultReply> outcome;
  // Room for a poll that finds more than the reply; only the reply's own bytes are judged.
  uint8_t reply[kPacketSize];
  const int want = exchange.command.replyLength;
  const WireReply got = Exchange(console.Port(), exchange.command, {}, reply);
  outcome.status = StatusOf(got.status);
  if (got.Whole() && !IsResultReply(std::span(reply, std::size_t(want)))) {
    outcome.status = HandlerStatus::kBadReply;
  }
  // Copied on failure too, so callers must test the status before using the data.
  std::copy_n(reply, std::min<std::size_t>(std::size_t(want), outcome.data.size()),
              outcome.data.begin());
  return outcome;
}

HandlerOutcome<SocketResult> ShowSocketOutcome(Console& console, Operation operation,
                                               SocketWord success, HandlerStatus status,
                                               std::optional<uint8_t> failureMask) {
  HandlerOutcome<SocketResult> outcome;
  outcome.status = status;
  if (failureMask) {
    const SocketMask failed = SocketMask::FromBits(*failureMask);
    outcome.data.failureMask = failed;
    outcome.status = failed.Empty() ? HandlerStatus::kOk : HandlerStatus::kSocketsFailed;
    // Shown with the closing line, which refreshes the form.
    console.Form().socketTexts = MaskTexts(console.View(), success, failed);
  }
  console.View().ShowClosing(console, operation, outcome.status);
  outcome.data.exchanged = true;
  outcome.data.texts = console.Form().socketTexts;
  return outcome;
}

}  // namespace ordevan
