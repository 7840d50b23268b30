#pragma once
// What the serial port needs from the system, one call per need. CommDevicePosix.cpp and
// CommDeviceWin32.cpp each answer it; everything else about the port is CCommPort's.
#include <cstdint>
#include <memory>
#include <string>

namespace ordevan::platform {

struct LineSettings {
  // The codes of the Windows DCB, which the console passes everywhere.
  static constexpr uint8_t kOneStopBit = 0;
  static constexpr uint8_t kTwoStopBits = 2;
  static constexpr uint8_t kNoParity = 0;
  static constexpr uint8_t kOddParity = 1;
  static constexpr uint8_t kEvenParity = 2;

  uint32_t baudRate;
  uint8_t byteSize;
  uint8_t stopBits;
  uint8_t parity;
};

class CommDevice {
 public:
  enum class OpenResult { kOpen, kFailed, kDenied, kBusy };
  enum class Arrival {
    kNone,           // woken, or nothing to take: look at the running flag again
    kInput,          // received bytes wait
    kInputThenGone,  // received bytes wait, and the line is gone behind them
    kGone,           // the line is gone (a hang-up, an unplugged device)
    kFailed,         // the wait itself cannot be set up
  };

  virtual ~CommDevice() = default;

  // Opens the named port for reading and writing, held by us alone, with the wake-up for the
  // watch thread. Anything that is not a serial line is refused.
  virtual OpenResult Open(const std::string& name) = 0;
  // Keeps the line settings it finds, then sets a raw line at `line`; false when the port
  // refuses them.
  virtual bool Configure(const LineSettings& line) = 0;
  // Aborts transfers in progress and discards what the driver holds in both directions.
  // kInputOnly keeps what the line has yet to carry.
  enum class PurgeScope { kBoth, kInputOnly };
  virtual void Purge(PurgeScope scope) = 0;
  // Puts back the settings Configure found, gives up the exclusive hold and releases
  // everything. Harmless when nothing is open.
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;

  // Watch thread: blocks until received bytes wait, Wake is called or the line is gone.
  virtual Arrival WaitForInput() = 0;
  // Any thread: ends a WaitForInput in progress, and every later one until Close.
  virtual void Wake() = 0;
  // What the driver holds now, at most maxCount bytes: the count, 0 when none, -1 when the line
  // is gone.
  virtual int ReadSome(uint8_t* buffer, int maxCount) = 0;
  // What the line takes within waitMs: the count written, 0 when it took nothing in that time,
  // -1 on an error.
  virtual int WriteSome(const uint8_t* bytes, int count, int waitMs) = 0;
  // Received bytes wait in the driver.
  virtual bool InputWaiting() = 0;
  // Waits, at most waitMs, until what was written has left the driver for the line; false when
  // it had not within that time.
  virtual bool DrainOutput(int waitMs) = 0;
};

// The backend of this platform.
std::unique_ptr<CommDevice> NewCommDevice();

}  // namespace ordevan::platform
