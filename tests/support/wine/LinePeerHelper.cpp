// The far end of a serial line for the Windows tests under Wine: a native program that holds
// a pseudo-terminal, links it into the Wine prefix as a COM port and does what the test asks
// over a local socket. Built for the build machine, never for Windows.
//
//   ordevan-line-peer TCP-PORT      (the prefix is $WINEPREFIX)
//
// It connects to 127.0.0.1:TCP-PORT, tells the COM name on the first line, then answers one
// line per request (hex is lower case, two digits a byte):
//   S hex       send to the port                              -> ok | err
//   T hex       send, and wait till it reached the port's side -> ok | err
//   R n ms      what the port sent, up to n bytes within ms    -> hex (maybe empty)
//   L           the line's settings                            -> baud bits parity stop raw
//   C baud      cook the line, as a login leaves it             -> ok | err
//   H           hang up                                         -> ok
// It ends, removing its link, when the socket closes or stays silent for two minutes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../PtyLine.h"
#include "LineWireText.h"

namespace {

using ordevan::testing::PtyLine;

using ordevan::testing::line_wire::Bytes;
using ordevan::testing::line_wire::Hex;

// One request line, at most two minutes' wait for it.
bool ReadLine(int sock, std::string& line) {
  line.clear();
  for (;;) {
    pollfd p{sock, POLLIN, 0};
    if (::poll(&p, 1, 120000) <= 0) return false;
    char c;
    if (::recv(sock, &c, 1, 0) != 1) return false;
    if (c == '\n') return true;
    line += c;
  }
}

bool Say(int sock, const std::string& text) {
  const std::string out = text + "\n";
  return ::send(sock, out.data(), out.size(), MSG_NOSIGNAL) == ssize_t(out.size());
}

}  // namespace

int main(int argc, char** argv) {
  const char* prefix = std::getenv("WINEPREFIX");
  if (argc != 2 || prefix == nullptr) {
    std::fprintf(stderr, "usage: WINEPREFIX=DIR ordevan-line-peer TCP-PORT\n");
    return 2;
  }
  PtyLine line;
  if (!line.Ready()) return 1;
  // The first free COM name well above the scanned COM1..COM20.
  std::string link, comName;
  for (int n = 40; n < 256 && comName.empty(); ++n) {
    link = std::string(prefix) + "/dosdevices/com" + std::to_string(n);
    if (::symlink(line.Path().c_str(), link.c_str()) == 0) comName = "COM" + std::to_string(n);
  }
  if (comName.empty()) return 1;
  struct Unlink {
    const std::string& path;
    ~Unlink() { ::unlink(path.c_str()); }
  } unlinkAtEnd{link};

  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(uint16_t(std::atoi(argv[1])));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (sock < 0 || ::connect(sock, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return 1;
  if (!Say(sock, comName)) return 1;

  std::string request;
  while (ReadLine(sock, request)) {
    const char op = request.empty() ? '?' : request[0];
    const std::string arg = request.size() > 2 ? request.substr(2) : std::string();
    bool said = true;
    switch (op) {
      case 'S': said = Say(sock, line.Send(Bytes(arg)) ? "ok" : "err"); break;
      case 'T': said = Say(sock, line.SendAndSettle(Bytes(arg)) ? "ok" : "err"); break;
      case 'R': {
        std::size_t count = 0;
        int waitMs = 0;
        std::sscanf(arg.c_str(), "%zu %d", &count, &waitMs);
        said = Say(sock, Hex(line.Receive(count, waitMs)));
        break;
      }
      case 'L': {
        const auto s = line.LineNow();
        char text[64] = "err";
        if (s) {
          std::snprintf(text, sizeof text, "%u %d %c %d %d", unsigned(s->baudRate), s->byteSize,
                        s->parity, s->stopBits, s->raw ? 1 : 0);
        }
        said = Say(sock, text);
        break;
      }
      case 'C': said = Say(sock, line.Cook(uint32_t(std::atoi(arg.c_str()))) ? "ok" : "err"); break;
      case 'H':
        line.HangUp();
        said = Say(sock, "ok");
        break;
      default: said = Say(sock, "err"); break;
    }
    if (!said) break;
  }
  ::close(sock);
  return 0;
}
