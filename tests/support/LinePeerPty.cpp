/*
 * Backs the far end of the line with a pseudo-terminal in this process, passing requests straight
 * to the PtyLine held in Impl. The constructor sets either the port name or the error text, while
 * Ready() asks the PtyLine afresh.
 */
#include "support/LinePeer.h"

#include "support/PtyLine.h"

namespace ordevan::testing {

struct LinePeer::Impl {
  PtyLine line;
};

LinePeer::LinePeer() : impl_(std::make_unique<Impl>()) {
  if (impl_->line.Ready()) {
    portName_ = impl_->line.Path();
  } else {
    error_ = "no pseudo-terminal";
  }
}

// Defaulted here, where Impl is complete, because unique_ptr cannot delete an incomplete type.
LinePeer::~LinePeer() = default;

bool LinePeer::Ready() const { return impl_->line.Ready(); }

bool LinePeer::Send(const std::vector<uint8_t>& bytes) { return impl_->line.Send(bytes); }

bool LinePeer::SendAndSettle(const std::vector<uint8_t>& bytes) {
  return impl_->line.SendAndSettle(bytes);
}

std::vector<uint8_t> LinePeer::Receive(std::size_t count, int waitMs) {
  return impl_->line.Receive(count, waitMs);
}

std::optional<LinePeer::Line> LinePeer::LineNow() {
  const auto s = impl_->line.LineNow();
  if (!s) return std::nullopt;
  // The braces fill Line by position, so this order must match its declaration.
  return Line{s->baudRate, s->byteSize, s->parity, s->stopBits, s->raw};
}

bool LinePeer::Cook(uint32_t baudRate) { return impl_->line.Cook(baudRate); }

bool LinePeer::HangUp() {
  impl_->line.HangUp();
  return true;
}

}  // namespace ordevan::testing
