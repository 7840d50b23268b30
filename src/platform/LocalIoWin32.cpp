// The control socket and the terminal's Enter are not there yet on Windows: a station runs
// with --cycles there, and says so when asked for its control interface.
#include "platform/LocalIo.h"

namespace ordevan::platform {

const bool kLocalServerSockets = false;

std::unique_ptr<LocalServerSocket> LocalServerSocket::Listen(const std::string& path,
                                                             std::string& error) {
  error = "the control socket " + path + " is not supported on Windows yet";
  return nullptr;
}

std::unique_ptr<TerminalLines> TerminalLines::Open() { return nullptr; }

// A COM port has no file to look at: the connect tells.
bool PortPresent(const std::string&) { return true; }

LocalClient ConnectLocal(const std::string&, std::string& error) {
  error = "not supported on Windows yet";
  return -1;
}

bool SendLocal(LocalClient, std::string_view) { return false; }

std::string ReceiveLocal(LocalClient, int, bool* closed) {
  if (closed) *closed = true;
  return {};
}

void CloseLocal(LocalClient) {}

}  // namespace ordevan::platform
