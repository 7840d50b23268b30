// The Windows side of LinePeer: starts the native helper named by ORDEVAN_LINE_PEER (Wine runs
// a native program given a Z: path), which links a pseudo-terminal into the prefix as a COM
// port and then does what this side asks over a local socket.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "support/LinePeer.h"
#include "support/wine/LineWireText.h"

namespace ordevan::testing {
namespace {

using line_wire::Bytes;
using line_wire::Hex;

// The native path as Wine's Z: drive shows it.
std::wstring DosPath(const std::string& unixPath) {
  // "/opt/peer" becomes "Z:\opt\peer". Going through unsigned char keeps a byte above 0x7F from
  // being sign-extended into a different wide character.
  std::wstring path = L"Z:";
  for (char c : unixPath) path += c == '/' ? L'\\' : wchar_t(static_cast<unsigned char>(c));
  return path;
}

}  // namespace

// Owns the socket to the helper and the Winsock start-up. The constructor can stop at several
// points, so the destructor undoes only what was reached, closing the socket before WSACleanup.
struct LinePeer::Impl {
  SOCKET sock = INVALID_SOCKET;
  bool started = false;

  ~Impl() {
    if (sock != INVALID_SOCKET) closesocket(sock);  // the helper ends on this
    if (started) WSACleanup();
  }

  bool SayLine(const std::string& text) {
    const std::string out = text + "\n";
    return send(sock, out.data(), int(out.size()), 0) == int(out.size());
  }

  // One answer line; the helper answers every request well within a minute.
  bool ReadLine(std::string& line) {
    // Reading one byte at a time takes nothing past the newline. The set and the wait are rebuilt
    // on each pass because select overwrites the set, so the 60 seconds apply to each byte and not
    // to the whole line. A time-out, a closed connection or an error returns false.
    line.clear();
    for (;;) {
      fd_set ready;
      FD_ZERO(&ready);
      FD_SET(sock, &ready);
      timeval wait{60, 0};
      if (select(0, &ready, nullptr, nullptr, &wait) <= 0) return false;
      char c;
      if (recv(sock, &c, 1, 0) != 1) return false;
      if (c == '\n') return true;
      line += c;
    }
  }

  // Requests and answers alternate, one line each. A missing socket, a failed send and a missing
  // answer all come back as "err", so callers that compare with "ok" simply return false.
  std::string Ask(const std::string& request) {
    std::string answer;
    if (sock == INVALID_SOCKET || !SayLine(request) || !ReadLine(answer)) return "err";
    return answer;
  }
};

LinePeer::LinePeer() : impl_(std::make_unique<Impl>()) {
  const char* helper = std::getenv("ORDEVAN_LINE_PEER");
  if (helper == nullptr || *helper == '\0') {
    error_ = "ORDEVAN_LINE_PEER names no helper (scripts/windows-test.sh builds and names it)";
    return;
  }
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
    error_ = "no sockets";
    return;
  }
  impl_->started = true;
  const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // The port stays zero, so bind picks a free one and getsockname reads it back for the helper's
  // command line. Listening starts before the helper does, so its connection finds a listener.
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof at;
  if (listener == INVALID_SOCKET || bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) ||
      listen(listener, 1) || getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size)) {
    error_ = "no local socket";
    if (listener != INVALID_SOCKET) closesocket(listener);
    return;
  }
  // The quotes keep a path with spaces in one argument. CreateProcessW may write into its command
  // line, hence the mutable string and data().
  std::wstring command = L"\"" + DosPath(helper) + L"\" " + std::to_wstring(ntohs(at.sin_port));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    error_ = "cannot start " + std::string(helper);
    closesocket(listener);
    return;
  }
  // Closing these handles does not stop the helper.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  fd_set ready;
  FD_ZERO(&ready);
  FD_SET(listener, &ready);
  timeval wait{30, 0};
  // A helper that never connects costs 30 seconds here, where a bare accept would block for good.
  if (select(0, &ready, nullptr, nullptr, &wait) == 1) {
    impl_->sock = accept(listener, nullptr, nullptr);
  }
  closesocket(listener);
  std::string name;
  // The helper speaks first: its opening line, sent without a request, must be the port name.
  if (impl_->sock == INVALID_SOCKET || !impl_->ReadLine(name) || name.rfind("COM", 0) != 0) {
    error_ = "the helper " + std::string(helper) + " did not report a COM port";
    return;
  }
  portName_ = name;
}

LinePeer::~LinePeer() = default;

// The name is set only in the constructor's last step, so a non-empty one means that every step
// before it worked.
bool LinePeer::Ready() const { return !portName_.empty(); }

bool LinePeer::Send(const std::vector<uint8_t>& bytes) { return impl_->Ask("S " + Hex(bytes)) == "ok"; }

bool LinePeer::SendAndSettle(const std::vector<uint8_t>& bytes) {
  return impl_->Ask("T " + Hex(bytes)) == "ok";
}

std::vector<uint8_t> LinePeer::Receive(std::size_t count, int waitMs) {
  // Up to 4 bytes within 500 ms is asked for as "R 4 500". ReadLine's own 60-second limit also
  // applies, so waitMs has to stay well below it.
  const std::string answer =
      impl_->Ask("R " + std::to_string(count) + " " + std::to_string(waitMs));
  return answer == "err" ? std::vector<uint8_t>() : Bytes(answer);
}

std::optional<LinePeer::Line> LinePeer::LineNow() {
  const std::string answer = impl_->Ask("L");
  Line line;
  unsigned baud = 0;
  int raw = 0;
  // "115200 8 N 1 1" fills all five fields, while "err" fills none and gives nullopt. The speed
  // and the raw flag go through locals because %u and %d need an unsigned and an int to write to.
  if (std::sscanf(answer.c_str(), "%u %d %c %d %d", &baud, &line.byteSize, &line.parity,
                  &line.stopBits, &raw) != 5) {
    return std::nullopt;
  }
  line.baudRate = baud;
  line.raw = raw != 0;
  return line;
}

bool LinePeer::Cook(uint32_t baudRate) { return impl_->Ask("C " + std::to_string(baudRate)) == "ok"; }

bool LinePeer::HangUp() { return impl_->Ask("H") == "ok"; }

}  // namespace ordevan::testing
