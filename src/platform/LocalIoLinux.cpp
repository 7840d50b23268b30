// The local socket and the terminal on Linux: a Unix domain socket with peer credentials
// (SO_PEERCRED), descriptors made close-on-exec and non-blocking as they are made (pipe2,
// accept4), and poll on several descriptors with a pipe to wake it.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "platform/LocalIo.h"

namespace ordevan::platform {

const bool kLocalServerSockets = true;

namespace {

std::string Errno(int code) { return std::strerror(code); }

bool FillAddress(const std::string& path, sockaddr_un& address, std::string& error) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    error = "the control socket's path must be 1 to " + std::to_string(sizeof address.sun_path - 1) +
            " bytes long: " + path;
    return false;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

// A pipe whose read end wakes a poll; every write to it is one byte, never waited for.
class WakePipe {
 public:
  WakePipe() {
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
  }
  ~WakePipe() {
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  bool Ok() const { return fds_[0] >= 0; }
  int ReadEnd() const { return fds_[0]; }
  void Wake() const {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(fds_[1], &byte, 1);
  }
  void Drain() const {
    char bytes[64];
    while (::read(fds_[0], bytes, sizeof bytes) > 0) {
    }
  }

 private:
  int fds_[2] = {-1, -1};
};

class PosixServerSocket final : public LocalServerSocket {
 public:
  PosixServerSocket(int listener, std::string path, ino_t inode)
      : listener_(listener), path_(std::move(path)), inode_(inode) {}
  ~PosixServerSocket() override {
    for (const auto& [fd, unused] : clients_) ::close(int(fd));
    ::close(listener_);
    // Only our own socket file: another station may have taken the name since.
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == inode_) {
      ::unlink(path_.c_str());
    }
  }
  bool WakeOk() const { return wake_.Ok(); }

  Activity Wait(const std::vector<LocalClient>& clients, const std::vector<LocalClient>& wantWrite,
                int timeoutMs) override {
    std::vector<pollfd> fds;
    fds.push_back({listener_, POLLIN, 0});
    fds.push_back({wake_.ReadEnd(), POLLIN, 0});
    for (const LocalClient c : clients) {
      short events = POLLIN;
      for (const LocalClient w : wantWrite) {
        if (w == c) events |= POLLOUT;
      }
      fds.push_back({int(c), events, 0});
    }
    Activity activity;
    if (::poll(fds.data(), fds.size(), timeoutMs) <= 0) return activity;  // EINTR: look again
    if (fds[1].revents) wake_.Drain();
    for (std::size_t i = 2; i < fds.size(); ++i) {
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
        activity.readable.push_back(clients[i - 2]);
      } else if (fds[i].revents & POLLOUT) {
        activity.writable.push_back(clients[i - 2]);
      }
    }
    if (fds[0].revents & POLLIN) Accept(activity);
    return activity;
  }

  std::string Read(LocalClient client, bool& closed) override {
    closed = false;
    std::string bytes;
    char chunk[4096];
    for (;;) {
      const ssize_t n = ::recv(int(client), chunk, sizeof chunk, MSG_DONTWAIT);
      if (n > 0) {
        bytes.append(chunk, std::size_t(n));
        if (bytes.size() >= 64 * 1024) break;  // the caller comes back for the rest
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) closed = true;
      break;
    }
    return bytes;
  }

  long Write(LocalClient client, std::string_view bytes) override {
    for (;;) {
      const ssize_t n = ::send(int(client), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n >= 0) return long(n);
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
  }

  void Close(LocalClient client) override {
    if (clients_.erase(client)) ::close(int(client));
  }

  void Wake() override { wake_.Wake(); }
  const std::string& Path() const override { return path_; }

 private:
  void Accept(Activity& activity) {
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        if (errno == EINTR) continue;
        return;  // none left (or the system has no room for one now)
      }
      // The file's mode keeps other users out; the credentials also catch a mode changed by
      // hand, or a socket reached through a descriptor passed on.
      ucred peer{};
      socklen_t length = sizeof peer;
      if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
        ::close(fd);
        ++activity.refused;
        continue;
      }
      clients_[fd] = true;
      activity.accepted.push_back(fd);
    }
  }

  int listener_;
  std::string path_;
  ino_t inode_;
  WakePipe wake_;
  std::map<LocalClient, bool> clients_;
};

class PosixTerminalLines final : public TerminalLines {
 public:
  Got Next() override {
    for (;;) {
      // A line may have come whole with the last read already.
      if (const auto end = pending_.find('\n'); end != std::string::npos) {
        pending_.erase(0, end + 1);
        return Got::kLine;
      }
      pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_.ReadEnd(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) return Got::kWoken;  // a signal: the caller looks at its flags
        return Got::kEnd;
      }
      if (fds[1].revents) {
        wake_.Drain();
        return Got::kWoken;
      }
      char chunk[256];
      const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) return Got::kWoken;
      if (n <= 0) return Got::kEnd;
      pending_.append(chunk, std::size_t(n));
      // Only Enter presses count; a key held down must not grow memory.
      if (pending_.size() > 4096) pending_.erase(0, pending_.size() - 1);
    }
  }
  void Wake() override { wake_.Wake(); }
  bool Ok() const { return wake_.Ok(); }

 private:
  WakePipe wake_;
  std::string pending_;
};

}  // namespace

std::unique_ptr<LocalServerSocket> LocalServerSocket::Listen(const std::string& path,
                                                             std::string& error) {
  sockaddr_un address;
  if (!FillAddress(path, address, error)) return nullptr;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      error = path + " exists and is not a socket; it is left alone";
      return nullptr;
    }
    // Is someone still listening there?
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool live =
        probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (probe >= 0) ::close(probe);
    if (live) {
      error = "another station listens on " + path;
      return nullptr;
    }
    if (st.st_uid != ::geteuid()) {
      error = path + " belongs to another user; it is left alone";
      return nullptr;
    }
    ::unlink(path.c_str());
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = "cannot make a socket: " + Errno(errno);
    return nullptr;
  }
  // The file is made with no access for the group and others from the first moment; the
  // station's other threads make no files meanwhile.
  const mode_t before = ::umask(0177);
  const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  const int bindError = errno;
  ::umask(before);
  if (bound != 0) {
    error = "cannot listen on " + path + ": " + Errno(bindError);
    ::close(fd);
    return nullptr;
  }
  if (::chmod(path.c_str(), 0600) != 0 || ::lstat(path.c_str(), &st) != 0 || ::listen(fd, 16) != 0) {
    error = "cannot listen on " + path + ": " + Errno(errno);
    ::close(fd);
    ::unlink(path.c_str());
    return nullptr;
  }
  auto server = std::make_unique<PosixServerSocket>(fd, path, st.st_ino);
  if (!server->WakeOk()) {
    error = "cannot make a pipe: " + Errno(errno);
    return nullptr;
  }
  return server;
}

std::unique_ptr<TerminalLines> TerminalLines::Open() {
  if (::isatty(STDIN_FILENO) != 1) return nullptr;
  auto lines = std::make_unique<PosixTerminalLines>();
  if (!lines->Ok()) return nullptr;
  return lines;
}

bool PortPresent(const std::string& port) {
  struct stat st {};
  return ::stat(port.c_str(), &st) == 0;
}

LocalClient ConnectLocal(const std::string& path, std::string& error) {
  sockaddr_un address;
  if (!FillAddress(path, address, error)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    error = Errno(errno);
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

bool SendLocal(LocalClient client, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(int(client), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(std::size_t(n));
  }
  return true;
}

std::string ReceiveLocal(LocalClient client, int timeoutMs, bool* closed) {
  if (closed) *closed = false;
  pollfd fd{int(client), POLLIN, 0};
  if (::poll(&fd, 1, timeoutMs) <= 0) return {};
  char chunk[65536];
  const ssize_t n = ::recv(int(client), chunk, sizeof chunk, 0);
  if (n > 0) return std::string(chunk, std::size_t(n));
  if (closed) *closed = true;
  return {};
}

void CloseLocal(LocalClient client) { ::close(int(client)); }

}  // namespace ordevan::platform
