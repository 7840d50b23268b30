#pragma once
// The receive ring between the watch thread (the only producer) and the UI thread (the only
// consumer). The ring is lock-free; the arrival signal beside it only lets a waiting reader
// wake early and never guards the bytes.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace ordevan {

class CByteQueue {
 public:
  static constexpr int kSize = 1024;
  static constexpr int kCapacity = kSize - 1;  // one slot always stays free

  CByteQueue() { Reset(); }
  CByteQueue(const CByteQueue&) = delete;
  CByteQueue& operator=(const CByteQueue&) = delete;

  int Count() const {
    const int w = write_.load(std::memory_order_acquire);
    const int r = read_.load(std::memory_order_acquire);
    return (w - r + kSize) % kSize;
  }

  bool Put(uint8_t b) {
    const int w = write_.load(std::memory_order_relaxed);
    const int r = read_.load(std::memory_order_acquire);
    if ((w - r + kSize) % kSize == kCapacity) return false;
    bytes_[w] = b;
    write_.store((w + 1) % kSize, std::memory_order_release);
    return true;
  }

  bool Get(uint8_t& b) {
    const int r = read_.load(std::memory_order_relaxed);
    const int w = write_.load(std::memory_order_acquire);
    if (w == r) return false;
    b = bytes_[r];
    read_.store((r + 1) % kSize, std::memory_order_release);
    return true;
  }

  // Only while no other thread touches the queue.
  void Reset() {
    bytes_.fill(0);
    write_.store(0, std::memory_order_release);
    read_.store(0, std::memory_order_release);
  }

  // Producer side: wake a reader blocked in WaitForArrival.
  void NotifyArrival() {
    { std::lock_guard<std::mutex> lock(signalMutex_); }
    signal_.notify_all();
  }

  template <class TimePoint>
  void WaitForArrival(TimePoint until) {
    std::unique_lock<std::mutex> lock(signalMutex_);
    signal_.wait_until(lock, until, [this] { return Count() > 0; });
  }

 private:
  std::array<uint8_t, kSize> bytes_{};
  std::atomic<int> write_{0};
  std::atomic<int> read_{0};
  std::mutex signalMutex_;
  std::condition_variable signal_;
};

}  // namespace ordevan
