/*
 * Joins a console to a simulated unit and tells its fake clock when the line is silent. The
 * simulator starts first, because its path goes into the console's options. The clock then calls
 * back into PeerSilent, which asks the port, the simulator and the line counter. The remaining
 * methods drive the connect handler and split the log and received frames into lists.
 */
#include "support/SimConsole.h"

#include <stdexcept>

#include "catalogue/DeviceSelectionHandlers.h"
#include "firmware/Firmware.h"
#include "session/Connection.h"

namespace ordevan::testing {

SimConsole::SimConsole(unitsim::Options options, std::vector<std::string> portsBefore)
    : sim_(std::move(options)), clock_([this] { return PeerSilent(); }) {
  if (!sim_.Start()) throw std::runtime_error("simulated unit did not start");
  ConsoleOptions co;
  co.ports = std::move(portsBefore);
  co.ports.push_back(sim_.SlavePath());
  co.programDirectory = dir_.WithSeparator();
  co.logFile = LogFilePath();
  co.simulatedPort = sim_.SlavePath();
  console_ = std::make_unique<Console>(ui_, clock_, std::move(co));
  console_->Port().SetObserver(&line_);
  OnInitialUpdate(*console_);
}

SimConsole::~SimConsole() {
  // The console goes first, while the unit at the far end of its port is still running.
  console_.reset();
  sim_.Stop();
}

bool SimConsole::PeerSilent() {
  // The clock holds this callback before console_ is made, so null must have an answer.
  if (!console_) return true;
  CCommPort& port = console_->Port();
  if (!port.IsRunning()) return true;
  if (port.PortName() != sim_.SlavePath()) {
    return (!otherPeerSilent_ || otherPeerSilent_()) && line_.Settled(port);
  }
  // Order matters: once the unit has nothing left to say, whatever it said is either in the
  // driver, in the watch thread's hands, or in the ring.
  if (!sim_.HungUp() && !sim_.Quiescent()) return false;
  return line_.Settled(port);
}

bool SimConsole::Connect() {
  OnUsbConnect(*console_);
  return Unit().connected == 1;
}

std::vector<std::string> SimConsole::LogLines() const {
  std::vector<std::string> lines;
  const std::string& log = console_->Form().logText;
  size_t start = 0;
  // Text after the last CR LF is left out: "a\r\nb" gives only "a".
  for (size_t at; (at = log.find("\r\n", start)) != std::string::npos; start = at + 2) {
    lines.push_back(log.substr(start, at - start));
  }
  return lines;
}

std::vector<std::string> SimConsole::ReceivedKeywords() const {
  std::vector<std::string> out;
  for (const auto& frame : sim_.Received()) {
    if (frame.kind == unitsim::FrameKind::kPacket) out.push_back(frame.keyword);
  }
  return out;
}

}  // namespace ordevan::testing
