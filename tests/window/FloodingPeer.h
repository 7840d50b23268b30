#pragma once
// A peer on a raw pseudo-terminal that plays a unit flooding the line.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace ordevan::ui::testing {

// A unit that answers GETINFO and, once told to, floods the line with a given number of bytes.
class FloodingPeer {
 public:
  explicit FloodingPeer(std::size_t floodBytes) {
    char name[256];
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master_, &slave_, name, &raw, nullptr) != 0) return;
    // A write that waits for room would never see the stop.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    path_ = name;
    thread_ = std::thread([this, floodBytes] { Run(floodBytes); });
  }
  ~FloodingPeer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  const std::string& Path() const { return path_; }
  void Flood() { flood_ = true; }
  bool Done() const { return done_; }
  std::size_t Flooded() const { return sent_; }

 private:
  void Run(std::size_t floodBytes) {
    std::vector<uint8_t> request;
    while (!stop_ && request.size() < 64) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      uint8_t buffer[64];
      const ssize_t n = read(master_, buffer, 64 - request.size());
      if (n > 0) request.insert(request.end(), buffer, buffer + n);
    }
    uint8_t info[64] = {'O', 'R', 'D', 'E', 'V', 'A', 'N', '-', 'Q'};
    info[10] = 0x01;  // firmware 1.22
    info[11] = 0x22;
    info[47] = 1;  // FPGA code present
    Write(info, sizeof info);
    while (!stop_ && !flood_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::vector<uint8_t> chunk(4096, 'x');
    while (!stop_ && sent_ < floodBytes) {
      Write(chunk.data(), chunk.size());
      sent_ += chunk.size();
    }
    done_ = true;
  }
  void Write(const uint8_t* bytes, std::size_t n) {
    for (std::size_t done = 0; !stop_ && done < n;) {
      pollfd p{master_, POLLOUT, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      const ssize_t w = write(master_, bytes + done, n - done);
      if (w > 0) done += std::size_t(w);
    }
  }

  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> flood_{false};
  std::atomic<bool> done_{false};
  std::atomic<std::size_t> sent_{0};
};

}  // namespace ordevan::ui::testing
