#pragma once
// What a station asks of the system beyond the serial port: a local socket that only this
// user can reach, for the control interface, and the Enter key of the terminal it was started
// from. One file per system implements it (LocalIoLinux.cpp, whose peer credentials and
// descriptor flags are Linux's; a Windows form may follow).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ordevan::platform {

// Whether this system has the control interface's local sockets (not on Windows yet).
extern const bool kLocalServerSockets;

// A connected client, by the system's handle.
using LocalClient = std::intptr_t;

class LocalServerSocket {
 public:
  // Listens at `path`. The socket file is the user's alone (mode 0600); a client of another
  // user is refused on connecting, whatever the file's mode. A socket file left behind by a
  // station that has ended is replaced; one that a running station listens on, and any file
  // that is no socket, are left alone and refused with `error`.
  static std::unique_ptr<LocalServerSocket> Listen(const std::string& path, std::string& error);
  virtual ~LocalServerSocket() = default;

  struct Activity {
    std::vector<LocalClient> accepted;  // new clients of this user
    int refused = 0;                    // clients of other users, closed at once
    std::vector<LocalClient> readable;  // bytes came, or the client hung up
    std::vector<LocalClient> writable;  // of those asked for: room to write now
  };
  // Waits at most `timeoutMs` for a client to connect, one of `clients` to send or hang up,
  // room to write to one of `wantWrite`, or Wake.
  virtual Activity Wait(const std::vector<LocalClient>& clients,
                        const std::vector<LocalClient>& wantWrite, int timeoutMs) = 0;
  // What the client sent so far, without waiting; `closed` when it hung up (or failed).
  virtual std::string Read(LocalClient client, bool& closed) = 0;
  // Writes what the client takes now, without waiting: the number of bytes taken, or -1 when
  // the client is gone.
  virtual long Write(LocalClient client, std::string_view bytes) = 0;
  virtual void Close(LocalClient client) = 0;
  // From any thread: the running or next Wait returns at once.
  virtual void Wake() = 0;
  virtual const std::string& Path() const = 0;
};

// The lines typed on standard input while it is a terminal: a foot switch is a keyboard, and
// its press is an Enter.
class TerminalLines {
 public:
  // None when standard input is no terminal.
  static std::unique_ptr<TerminalLines> Open();
  virtual ~TerminalLines() = default;
  enum class Got { kLine, kEnd, kWoken };
  // Waits for the next line (its text is not kept), the end of input, or Wake.
  virtual Got Next() = 0;
  // From any thread.
  virtual void Wake() = 0;
};

// Whether there is a port of this name at all (a unit unplugged takes its device node along);
// opening it is another matter.
bool PortPresent(const std::string& port);

// Connects to a local socket as a client would; the handle, or -1 with `error` set. For tests
// and benchmarks of the control interface.
LocalClient ConnectLocal(const std::string& path, std::string& error);
// Blocking send and receive on such a handle: false / empty at the end or on an error. The
// receive waits at most `timeoutMs` for bytes; `closed` tells the end from a wait run out.
bool SendLocal(LocalClient client, std::string_view bytes);
std::string ReceiveLocal(LocalClient client, int timeoutMs, bool* closed = nullptr);
void CloseLocal(LocalClient client);

}  // namespace ordevan::platform
