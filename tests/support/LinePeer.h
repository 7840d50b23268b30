#pragma once
// The far end of a serial line, for the tests of the port on every system. On POSIX it is a
// pseudo-terminal in this process. Under Wine it is a pseudo-terminal that a native helper
// (tests/support/wine/LinePeerHelper.cpp, named by ORDEVAN_LINE_PEER) holds and Wine maps to a
// COM port; the test talks to the helper over a local socket.
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace ordevan::testing {

class LinePeer {
 public:
  // The line as the far end sees it.
  struct Line {
    uint32_t baudRate = 0;
    int byteSize = 0;
    char parity = '?';  // 'N', 'O' or 'E'
    int stopBits = 0;
    bool raw = false;  // no echo, no line editing, no translation, no software flow control
    bool operator==(const Line&) const = default;
    friend void PrintTo(const Line& l, std::ostream* out) {
      *out << l.baudRate << " " << l.byteSize << l.parity << l.stopBits
           << (l.raw ? " raw" : " cooked");
    }
  };

  LinePeer();
  ~LinePeer();
  LinePeer(const LinePeer&) = delete;
  LinePeer& operator=(const LinePeer&) = delete;

  // False, with the reason, when the line could not be made.
  bool Ready() const;
  const std::string& Error() const { return error_; }
  // What CCommPort::Open takes to reach this line.
  const std::string& PortName() const { return portName_; }

  bool Send(const std::vector<uint8_t>& bytes);
  // Sends, and returns once the bytes wait at the port's side of the line.
  bool SendAndSettle(const std::vector<uint8_t>& bytes);
  // What the port sent: up to `count` bytes, waiting at most `waitMs` for them.
  std::vector<uint8_t> Receive(std::size_t count, int waitMs);
  std::optional<Line> LineNow();
  // Sets the line as a login leaves a terminal (line editing and echo on) at `baudRate`.
  bool Cook(uint32_t baudRate);
  // The line goes away under the port, as an unplugged device does.
  bool HangUp();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string portName_;
  std::string error_;
};

}  // namespace ordevan::testing
