#pragma once
// The simulated Ordevan programmer unit: it sits on the master side of a pseudo-terminal and
// answers the console's command packets and transfer blocks the way the unit does, keeps a
// record of every byte it received (with what was wrong with it), and misbehaves on request.
//
// Test password: the unit starts with the password "SIMTEST" (kDefaultPassword) unless the
// options give another one. It is a simulator value for tests only; the console itself holds
// no password.
//
// Choices the unit's firmware makes that the console cannot see, fixed here:
// - PROGRAM stages, in this order: ERASE (option bit 0), CHECK (bit 2, whole device blank),
//   WRITE (always), VERIFY (bit 1), PROGRAM (bit 6, the SMART option bytes), PROTECTION
//   (bit 3, 4 or 5), then RESULT with the failure mask. Stage messages are the keyword padded
//   with blanks to 10 bytes; RESULT is "RESULT", the mask and three zero bytes.
// - A socket without a device fails every operation. A Program run adds one to the success
//   counter for every occupied socket that passed and one to the fail counter for every
//   occupied socket that failed; a passing socket also counts up its SOCKET CNT count.
// - The data range is the one SETINFO set (group 1), clamped to the buffer. BUFCHKSUM is the
//   16-bit sum of the buffer over it (the same sum as the console's file checksum), CHECKSUM
//   the same sum over the device in socket 1. VERIFY compares that range; BLANKCHECK checks
//   the whole device (0 to the memory end address, or all of it when none is set).
// - Refusals are answered with 'N'. DOWNLOAD is refused when its last address lies outside the
//   buffer or below its base, FWUPGRADE and FPGACODE above 1 MiB of image.
// - A data block that begins with a stop text ends the transfer unanswered. A transfer whose
//   next block does not complete within the frame time-out is abandoned (a violation).
// - A completed FWUPGRADE stores the image and sets the firmware version to
//   versionAfterUpgrade; a completed FPGACODE stores the image and answers and stores
//   fpgaFlagAfterDownload as the FPGA-present flag.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "unitsim/Faults.h"
#include "unitsim/Protocol.h"

namespace ordevan::unitsim {

inline constexpr std::size_t kBufferSize = 0x180000;
inline constexpr std::size_t kDeviceSize = kBufferSize;
inline constexpr int kSockets = 8;
inline constexpr char kDefaultPassword[] = "SIMTEST";
inline constexpr char kIdentifier[] = "ORDEVAN-Q";
inline constexpr std::size_t kMaxImage = 1u << 20;  // FWUPGRADE and FPGACODE

struct SocketState {
  bool present = true;    // a device sits in the socket
  bool protectedFlag = false;
  std::string id;         // SOCKET ID text, at most 8 characters
  uint32_t count = 0;     // SOCKET CNT: devices this socket programmed successfully
};

// Everything the unit keeps besides its memories.
struct UnitState {
  uint8_t keyLock = 0;
  uint16_t firmwareVersion = 0x0122;
  uint32_t dataStart = 0;
  uint32_t dataEnd = 0;
  uint32_t dataChecksum = 0;  // the 32-bit field; GETINFO shows its halves at 20-21 and 22-23
  uint8_t deviceType = 0;
  uint8_t vdd = 50;  // tenths of a volt
  uint8_t vpp = 125;
  uint8_t cappedVpp = 125;
  uint8_t optionBits = 0;
  uint32_t memoryEnd = 0;
  uint32_t successCount = 0;
  uint32_t failCount = 0;
  uint32_t secondAddress = 0;
  uint16_t manufacturer = 0;
  uint8_t fpgaPresent = 1;
  std::array<uint8_t, 16> partName{};
  std::string password = kDefaultPassword;
  std::array<SocketState, kSockets> sockets = DefaultSockets();
  uint16_t versionAfterUpgrade = 0x0122;
  uint8_t fpgaFlagAfterDownload = 1;

  void SetPartName(std::string_view name);
  std::string PartName() const;  // up to the first zero byte
  static std::array<SocketState, kSockets> DefaultSockets();
};

// How the unit paces its answers.
struct Behaviour {
  int baud = 0;                      // > 0: 10 bit times per byte sent, like a real UART
  int stageGapMs = 5;                // pause before each PROGRAM stage message
  bool programZWithFirstStage = false;  // 'Z' and the first stage message in one write
  bool fpgaFinalWithLastSum = false;    // last FPGA block sum and the final byte in one write
  int fpgaFinalDelayMs = 5;          // otherwise the final byte follows after this pause
  int frameTimeoutMs = 1000;         // an incomplete packet or block is dropped after this
};

struct Options {
  UnitState state;
  Faults faults;
  Behaviour behaviour;
};

enum class FrameKind { kPacket, kBlock, kStopBlock, kFragment };

// One thing the unit received: a command packet, a transfer block, a stop block, or a fragment
// that never became whole.
struct ReceivedFrame {
  FrameKind kind = FrameKind::kPacket;
  std::string keyword;  // the packet's keyword, or the transfer's for blocks
  int blockIndex = 0;   // blocks: 1-based within their transfer
  std::vector<uint8_t> bytes;
  std::vector<std::string> violations;
  bool answered = false;  // the unit sent a reply (or a block sum) for it
};

// One write the unit made, after faults were applied.
struct SentChunk {
  std::string keyword;  // what it answers
  std::vector<uint8_t> bytes;
  // When its last byte reached the line: a benchmark measures the console's reaction from it.
  std::chrono::steady_clock::time_point at{};
};

class UnitSim {
 public:
  explicit UnitSim(Options options = {});
  ~UnitSim();
  UnitSim(const UnitSim&) = delete;
  UnitSim& operator=(const UnitSim&) = delete;

  // Opens the pseudo-terminal (raw, no echo) and starts the unit's thread.
  bool Start(std::string* error = nullptr);
  // Ends the thread and closes the line. Safe to call twice.
  void Stop();
  // Closes the master side as an unplugged cable would; the console then sees a hang-up.
  void HangUp();
  bool HungUp() const { return hungUp_.load(); }
  const std::string& SlavePath() const { return slavePath_; }

  // State, thread-safe.
  UnitState State() const;
  void Mutate(const std::function<void(UnitState&)>& change);
  Faults GetFaults() const;
  void SetFaults(Faults faults);
  void MutateFaults(const std::function<void(Faults&)>& change);
  Behaviour GetBehaviour() const;
  void SetBehaviour(Behaviour behaviour);

  // Memories. Addresses outside read as 0xFF; writes outside are dropped. Socket 1 to 8.
  std::vector<uint8_t> BufferBytes(uint32_t address, std::size_t count) const;
  void WriteBuffer(uint32_t address, std::span<const uint8_t> bytes);
  // Changes the buffer behind the console while its 16-bit sum stays: the byte at `address`
  // trades places with the first later byte that differs from it, as another image with the
  // same sum (two bytes swapped) would leave it. The settings stay as they are. The address of
  // the other byte, or none when no later byte differs.
  std::optional<uint32_t> ChangeBufferKeepingSum(uint32_t address);
  std::vector<uint8_t> DeviceBytes(int socket, uint32_t address, std::size_t count) const;
  void WriteDevice(int socket, uint32_t address, std::span<const uint8_t> bytes);
  std::vector<uint8_t> FirmwareImage() const;  // the last complete FWUPGRADE
  std::vector<uint8_t> FpgaImage() const;      // the last complete FPGACODE
  bool InTransfer() const;

  // The record.
  std::vector<ReceivedFrame> Received() const;
  std::vector<std::string> Violations() const;  // "KEYWORD: text", in order of arrival
  std::vector<SentChunk> Sent() const;
  void ClearRecord();

  // For deterministic tests: bytes taken from and written to the line, and whether every byte
  // that reached the line has been handled with no reply pending, being delayed or paced, and
  // no partial frame waiting for its time-out.
  uint64_t BytesReceived() const { return bytesReceived_.load(); }
  uint64_t BytesSent() const { return bytesSent_.load(); }
  bool Quiescent() const;
  // Waits (really) until at least `received` bytes came and the unit is quiescent.
  bool WaitQuiescent(uint64_t received, std::chrono::milliseconds timeout) const;

 private:
  struct Chunk {
    int pauseMs = 0;  // before this chunk
    std::vector<uint8_t> bytes;
  };
  struct Plan {
    std::string keyword;
    std::vector<Chunk> chunks;
    bool hangUp = false;
    int hangUpAfterMs = 0;  // close the line this long after the frame arrived
  };
  struct Transfer {
    std::string keyword;
    uint32_t base = 0;
    uint32_t last = 0;
    uint32_t blocks = 0;
    uint32_t received = 0;
    std::vector<uint8_t> image;  // FWUPGRADE, FPGACODE
  };
  struct Device {
    std::vector<uint8_t> memory;  // empty: erased (all 0xFF)
  };

  void Run();
  bool Pause(int ms);  // false when stopping or hanging up
  bool PauseUntil(std::chrono::steady_clock::time_point until);
  bool WriteLine(const std::vector<uint8_t>& bytes, int baud);
  void CloseLine();
  void HangUpLine();
  void DrainWake();
  bool ProcessInput();  // frames what is buffered; false after a hang-up
  Plan HandlePacket(std::span<const uint8_t, kPacketSize> packet);
  Plan HandleBlock(std::span<const uint8_t> block);
  void DropFragment();
  bool Execute(const Plan& plan);
  void HangUpNow();  // unit thread: the line closes under a command

  // Command bodies, under the lock; they fill the reply (in chunks for PROGRAM).
  std::vector<Chunk> Answer(const std::string& keyword, std::span<const uint8_t, kPacketSize> p);
  std::vector<Chunk> AnswerProgram();
  std::vector<uint8_t> SocketResult(const std::string& keyword);
  std::vector<uint8_t> GetInfoReply() const;
  void StoreSettings(std::span<const uint8_t, kPacketSize> p);
  uint8_t DeviceByte(int index, uint32_t address) const;
  Device& DeviceAt(int index);
  bool DeviceBlank(int index) const;
  bool DeviceMatchesBuffer(int index) const;
  void WriteDeviceFromBuffer(int index);
  uint16_t RangeSum(int deviceIndex) const;  // -1: buffer
  std::pair<uint32_t, uint32_t> DataRange() const;  // inclusive; first > last when empty
  void Record(ReceivedFrame frame);

  mutable std::mutex mutex_;
  Options options_;
  std::vector<uint8_t> buffer_;
  std::array<Device, kSockets> devices_;
  std::vector<uint8_t> firmwareImage_;
  std::vector<uint8_t> fpgaImage_;
  bool inTransfer_ = false;
  Transfer transfer_;
  std::vector<ReceivedFrame> record_;
  std::vector<SentChunk> sent_;

  // The line. The fds are closed only by the unit's thread (or with no thread running) and
  // only under lineMutex_, which Quiescent also takes to look at the master.
  mutable std::mutex lineMutex_;
  int master_ = -1;
  int slaveHold_ = -1;  // kept open so the master never sees a hang-up between console opens
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::string slavePath_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> hangUpRequested_{false};
  std::atomic<bool> hungUp_{false};
  std::atomic<bool> busy_{false};
  std::atomic<uint64_t> bytesReceived_{0};
  std::atomic<uint64_t> bytesSent_{0};
  std::vector<uint8_t> input_;  // unit thread only
  std::chrono::steady_clock::time_point lastInput_;
  std::chrono::steady_clock::time_point lineFreeAt_;  // paced output: when the line is free
  std::chrono::steady_clock::time_point rxFreeAt_;    // paced input: when the read bytes arrived
};

}  // namespace ordevan::unitsim
