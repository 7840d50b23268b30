/*
 * Runs a simulated programming unit on the master side of a pseudo-terminal, with its own thread
 * reading command packets and transfer blocks and answering them. Run collects bytes in input_,
 * ProcessInput cuts them into frames, HandlePacket or HandleBlock turns a frame into a Plan, and
 * Execute plays that plan with its pauses, line pacing and hang-ups. The settings, faults, buffer,
 * devices and frame records are shared with callers under mutex_, while lineMutex_ guards closing
 * and replacing the descriptors. Stop and HangUp raise a flag and write to a wake pipe, so a
 * thread sleeping in poll notices them. Start must come first, and Stop must follow before the
 * unit can be started again.
 */
#include "unitsim/UnitSim.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ordevan::unitsim {
namespace {

using SteadyClock = std::chrono::steady_clock;

// GETINFO reply offsets.
constexpr std::size_t kInfoKeyLock = 9;
constexpr std::size_t kInfoVersion = 10;
constexpr std::size_t kInfoDataStart = 12;
constexpr std::size_t kInfoDataEnd = 16;
constexpr std::size_t kInfoChecksum = 20;  // 32 bits; the console reads the low half at 22
constexpr std::size_t kInfoDeviceType = 24;
constexpr std::size_t kInfoVdd = 25;
constexpr std::size_t kInfoVpp = 26;
constexpr std::size_t kInfoCappedVpp = 27;
constexpr std::size_t kInfoOptions = 28;
constexpr std::size_t kInfoMemoryEnd = 29;
constexpr std::size_t kInfoSuccess = 33;
constexpr std::size_t kInfoFail = 37;
constexpr std::size_t kInfoSecondAddress = 41;
constexpr std::size_t kInfoManufacturer = 45;
constexpr std::size_t kInfoFpga = 47;
// The name runs from here to the end of the 64-byte reply, so a part name longer than 16 bytes
// would not fit.
constexpr std::size_t kInfoPartName = 48;

// SETINFO record offsets.
constexpr std::size_t kSetMask = 10;
constexpr std::size_t kSetDataStart = 12;
constexpr std::size_t kSetDataEnd = 16;
constexpr std::size_t kSetChecksum = 20;
constexpr std::size_t kSetDeviceType = 24;
constexpr std::size_t kSetVdd = 25;
constexpr std::size_t kSetVpp = 26;
constexpr std::size_t kSetCappedVpp = 27;
constexpr std::size_t kSetOptions = 28;
constexpr std::size_t kSetMemoryEnd = 29;
constexpr std::size_t kSetSecondAddress = 33;
constexpr std::size_t kSetManufacturer = 37;
constexpr std::size_t kSetPartName = 39;

// Bits of the SETINFO group mask. StoreSettings takes over only the fields whose group bit is set.
constexpr uint8_t kGroupRange = 0x01;
constexpr uint8_t kGroupDevice = 0x02;
constexpr uint8_t kGroupVdd = 0x04;
constexpr uint8_t kGroupVpp = 0x08;
constexpr uint8_t kGroupOptions = 0x10;

// Bits of the stored option byte. AnswerProgram runs or reports a stage for each of them, and any
// one of the three protection bits is enough for the protection stage.
constexpr uint8_t kOptErase = 0x01;
constexpr uint8_t kOptVerify = 0x02;
constexpr uint8_t kOptBlank = 0x04;
constexpr uint8_t kOptProtection = 0x08 | 0x10 | 0x20;
constexpr uint8_t kOptSmart = 0x40;

constexpr uint8_t kAccept = 'Z';
constexpr uint8_t kRefuse = 'N';
constexpr uint8_t kWrongPassword = 0xE4;

constexpr std::size_t kPageSize = 256;
constexpr std::size_t kStageMessageSize = 10;
constexpr std::size_t kFieldSize = 8;  // SOCKET ID / SOCKET CNT

std::vector<uint8_t> Text(std::string_view s) { return {s.begin(), s.end()}; }

// Pads with blanks to ten bytes. The copy is not bounded, so the keyword must not be longer than
// that; "PROTECTION" fills the message exactly.
std::vector<uint8_t> StageMessage(std::string_view keyword) {
  std::vector<uint8_t> m(kStageMessageSize, ' ');
  std::copy(keyword.begin(), keyword.end(), m.begin());
  return m;
}

// Keywords whose reply byte 'Z' is the success and any other value a refusal, and the two
// with their own refusal values.
bool Refuses(const std::string& keyword, uint8_t status) {
  // CLEARCOUNT counts just the wrong-password byte as a refusal, so another injected status
  // changes the reply byte but still lets the counters be cleared.
  if (keyword == "CLEARCOUNT") return status == kWrongPassword;
  if (keyword == "SETINFO") return status == 0;
  static const char* const kZ[] = {"SET_PW",   "CHECK_PW", "KEYLOCK",  "GETCOUNT",
                                   "DOWNLOAD", "PROGRAM",  "FWUPGRADE"};
  for (const char* k : kZ) {
    if (keyword == k) return status != kAccept;
  }
  // For the remaining keywords no status value is a refusal: the command takes effect and
  // HandlePacket merely overwrites the first reply byte.
  return false;
}

bool StartsWith(std::span<const uint8_t> bytes, std::string_view text) {
  return bytes.size() >= text.size() && std::equal(text.begin(), text.end(), bytes.begin());
}

// Reads a length byte at lengthAt and the text behind it. A length that runs past the packet is
// cut at the packet's end, but lengthAt itself must lie inside p.
std::string Password(std::span<const uint8_t> p, std::size_t lengthAt) {
  const std::size_t n = p[lengthAt];
  const std::size_t end = std::min(p.size(), lengthAt + 1 + n);
  return std::string(p.begin() + long(lengthAt) + 1, p.begin() + long(end));
}

}  // namespace

// Clears the whole field first so no tail of a longer old name survives. A name that fills the
// field has no terminating zero, which PartName allows for by stopping at the field's end.
void UnitState::SetPartName(std::string_view name) {
  partName.fill(0);
  std::copy_n(name.begin(), std::min(name.size(), partName.size()), partName.begin());
}

std::string UnitState::PartName() const {
  const auto end = std::find(partName.begin(), partName.end(), uint8_t(0));
  return std::string(partName.begin(), end);
}

std::array<SocketState, kSockets> UnitState::DefaultSockets() {
  std::array<SocketState, kSockets> s;
  for (int i = 0; i < kSockets; ++i) s[i].id = "SOCKET" + std::to_string(i + 1);
  return s;
}

// The buffer starts as 0xFF throughout, the same value an erased device reads as.
UnitSim::UnitSim(Options options) : options_(std::move(options)), buffer_(kBufferSize, 0xFF) {}

UnitSim::~UnitSim() { Stop(); }

// Opens the terminal pair, makes the slave raw, creates the wake pipe and only then starts the
// thread. Each failure after the master is opened goes through fail, which releases whatever was
// opened so far, so Start can be tried again.
bool UnitSim::Start(std::string* error) {
  auto fail = [&](const char* what) {
    // The text is built before anything is closed, because close may change errno.
    if (error) *error = std::string(what) + ": " + std::strerror(errno);
    CloseLine();
    for (int* fd : {&wakeRead_, &wakeWrite_}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
    return false;
  };
  // The thread stays joinable even after Run has returned by itself, so a unit whose thread has
  // ended still needs Stop before another Start.
  if (thread_.joinable()) {
    if (error) *error = "already started";
    return false;
  }
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) return fail("posix_openpt");
  {
    std::lock_guard<std::mutex> lock(lineMutex_);
    master_ = master;
  }
  if (grantpt(master) != 0) return fail("grantpt");
  if (unlockpt(master) != 0) return fail("unlockpt");
  char name[256];
  if (ptsname_r(master, name, sizeof name) != 0) return fail("ptsname");
  slavePath_ = name;
  fcntl(master, F_SETFD, FD_CLOEXEC);
  // Run reads until the line has nothing more to give; on a blocking descriptor that last read
  // would hang and Stop could not get through.
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  // The unit keeps its own slave descriptor open, so the console can close and reopen the port
  // without the master seeing a hang-up.
  const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return fail("open slave");
  {
    std::lock_guard<std::mutex> lock(lineMutex_);
    slaveHold_ = slave;
  }
  // Raw from the start, so nothing the unit sends is ever echoed back to it, even before the
  // console has configured the port.
  termios tio{};
  if (tcgetattr(slave, &tio) != 0) return fail("tcgetattr");
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  cfsetispeed(&tio, B115200);
  cfsetospeed(&tio, B115200);
  if (tcsetattr(slave, TCSANOW, &tio) != 0) return fail("tcsetattr");
  // One byte written to this pipe wakes the thread out of poll, which otherwise may wait without
  // limit.
  int wake[2];
  if (::pipe(wake) != 0) return fail("pipe");
  wakeRead_ = wake[0];
  wakeWrite_ = wake[1];
  for (int fd : wake) {
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    // Non-blocking at both ends: DrainWake stops when the pipe is empty, and a caller of Stop or
    // HangUp is not held up by a full one.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  // The flags and pacing clocks are reset before the thread exists, so it cannot see a request
  // left over from an earlier run.
  stopRequested_ = false;
  hangUpRequested_ = false;
  hungUp_ = false;
  running_ = true;
  lineFreeAt_ = rxFreeAt_ = SteadyClock::now();
  thread_ = std::thread([this] { Run(); });
  return true;
}

// Can be called repeatedly, but not from the unit's own thread, which cannot join itself. The
// settings, buffer and records are left as they are and can still be read afterwards.
void UnitSim::Stop() {
  if (thread_.joinable()) {
    // The flag is set before the byte is written, so a thread woken by the byte finds the request.
    stopRequested_ = true;
    if (wakeWrite_ >= 0) {
      const char c = 's';
      [[maybe_unused]] ssize_t n = ::write(wakeWrite_, &c, 1);
    }
    thread_.join();
  }
  running_ = false;
  busy_ = false;
  // The descriptors are closed only after the join, when no poll or read can still be using them.
  CloseLine();
  for (int* fd : {&wakeRead_, &wakeWrite_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

// Returns once the line is closed or the thread has ended, so the caller can rely on the console
// having lost the unit.
void UnitSim::HangUp() {
  // With no thread running, or on the unit's own thread, nobody else could serve the request and
  // waiting for it would never end, so the line is closed directly.
  if (!thread_.joinable() || std::this_thread::get_id() == thread_.get_id()) {
    HangUpLine();
    hungUp_ = true;
    return;
  }
  hangUpRequested_ = true;
  const char c = 'h';
  [[maybe_unused]] ssize_t n = ::write(wakeWrite_, &c, 1);
  // The unit's thread closes the line itself, so it never polls a closed descriptor.
  while (!hungUp_.load() && running_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Closes both ends and marks them with -1, which makes a second call harmless. The lock keeps
// Quiescent from polling a descriptor number that has just been closed.
void UnitSim::CloseLine() {
  std::lock_guard<std::mutex> lock(lineMutex_);
  if (master_ >= 0) ::close(master_);
  if (slaveHold_ >= 0) ::close(slaveHold_);
  master_ = slaveHold_ = -1;
}

void UnitSim::HangUpLine() {
  // The slave descriptor stays open until Stop: it keeps the terminal's number reserved, so
  // a console scanning the old path finds nothing there instead of another unit that got
  // the same number meanwhile.
  std::lock_guard<std::mutex> lock(lineMutex_);
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

// The byte values carry no meaning; the atomic flags say what was asked. An undrained pipe would
// make each later poll return at once.
void UnitSim::DrainWake() {
  char scratch[64];
  while (wakeRead_ >= 0 && ::read(wakeRead_, scratch, sizeof scratch) > 0) {
  }
}

// False means the wait was cut short by Stop or HangUp, and the caller must give up what it was
// doing.
bool UnitSim::Pause(int ms) {
  return PauseUntil(SteadyClock::now() + std::chrono::milliseconds(ms));
}

bool UnitSim::PauseUntil(std::chrono::steady_clock::time_point until) {
  for (;;) {
    // Checked before the time, so a pending request wins even when the deadline has already
    // passed.
    if (stopRequested_ || hangUpRequested_) return false;
    const auto now = SteadyClock::now();
    if (now >= until) return true;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - now).count();
    pollfd p{wakeRead_, POLLIN, 0};
    // poll() counts in milliseconds; the last fraction is slept out exactly.
    if (left < 1000) {
      std::this_thread::sleep_for(std::chrono::microseconds(left));
      continue;
    }
    // With 2500 microseconds left this polls for 2 ms, and the next round sleeps out the remaining
    // half millisecond or so. Waiting on the pipe lets a request end a long pause early.
    if (::poll(&p, 1, int(left / 1000)) > 0) DrainWake();
  }
}

// The thread's loop: serve a hang-up request, wait for input, a wake-up or a fragment's time-out,
// read what is there, then process whole frames. After a hang-up it keeps running without a line
// until Stop.
void UnitSim::Run() {
  std::vector<uint8_t> chunk(4096);
  while (!stopRequested_) {
    if (hangUpRequested_) {
      // The line is closed before hungUp_ is set, because HangUp returns as soon as it sees that
      // flag.
      HangUpLine();
      input_.clear();
      hungUp_ = true;
      hangUpRequested_ = false;
    }
    int timeoutMs = -1;
    int frameTimeout;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      frameTimeout = options_.behaviour.frameTimeoutMs;
    }
    // ProcessInput leaves input behind when it is too short for a frame, so bytes still here are
    // normally the start of one. A frame time-out of zero or less lets such a fragment wait
    // indefinitely.
    const bool partial = !input_.empty() && frameTimeout > 0 && master_ >= 0;
    if (partial) {
      const auto due = lastInput_ + std::chrono::milliseconds(frameTimeout);
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          due - SteadyClock::now()).count();
      // The conversion to milliseconds rounds down, so one is added: 7.6 ms left becomes 7 and
      // then 8. Without it the poll would end early and the loop would spin until the deadline.
      timeoutMs = int(std::max<long long>(0, left) + 1);
    }
    // A partial frame still waiting for its time-out keeps the unit busy.
    busy_ = partial;
    // After a hang-up master_ is -1, and poll skips negative descriptors, so the thread then waits
    // on the pipe alone.
    pollfd fds[2] = {{master_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeoutMs);
    // Set before any byte is read. Otherwise Quiescent could find the line empty and the unit idle
    // while a frame was just being taken up.
    busy_ = true;
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) DrainWake();
    // Goes back to the loop's head, where both requests are served, before any more input is read.
    if (stopRequested_ || hangUpRequested_) continue;
    // The deadline is tested again, so a poll that ended too soon does not drop a frame that still
    // has time.
    if (ready == 0 && partial &&
        SteadyClock::now() >= lastInput_ + std::chrono::milliseconds(frameTimeout)) {
      DropFragment();
      continue;
    }
    if (master_ >= 0 && (fds[0].revents & POLLIN)) {
      // Reads until the line is empty, so one wake-up collects all that has arrived.
      for (;;) {
        const ssize_t n = ::read(master_, chunk.data(), chunk.size());
        if (n > 0) {
          const auto now = SteadyClock::now();
          int baud;
          {
            std::lock_guard<std::mutex> lock(mutex_);
            baud = options_.behaviour.baud;
          }
          // A byte takes ten bit times on the line, with start and stop bit. At 115200 baud a
          // 64-byte packet moves rxFreeAt_ on by about 5.56 ms, counted from now or from the end
          // of the bytes already under way, whichever is later.
          if (baud > 0) {
            // The bytes come in no faster than the line carries them.
            rxFreeAt_ = std::max(rxFreeAt_, now) +
                        std::chrono::nanoseconds(10'000'000'000LL * n / baud);
          }
          input_.insert(input_.end(), chunk.begin(), chunk.begin() + n);
          // Counted after busy_ was set, so a caller that waits for this total does not mistake
          // the unprocessed bytes for finished work.
          bytesReceived_ += uint64_t(n);
          // The fragment time-out runs from the latest read, so each new piece of a frame extends
          // it.
          lastInput_ = now;
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
          // The line is gone although the unit holds its own slave descriptor; stop using it.
          HangUpLine();
          input_.clear();
          hungUp_ = true;
        }
        break;
      }
      if (!ProcessInput()) continue;
    } else if (master_ >= 0 && (fds[0].revents & (POLLHUP | POLLERR))) {
      // Should not happen while the unit holds its slave descriptor; never spin on it.
      Pause(10);
    }
  }
  // Clearing running_ also releases a HangUp that is waiting for a thread that will no longer
  // serve it.
  busy_ = false;
  running_ = false;
}

// Handles each complete frame in input_ in turn. True means the rest is too short for a frame;
// false means a wait or reply was broken off or the line was hung up.
bool UnitSim::ProcessInput() {
  for (;;) {
    bool transfer;
    int baud;
    {
      // Looked up anew for each frame, because the frame before may have opened or ended a
      // transfer. When a DOWNLOAD packet and its first block arrive together, 64 bytes are cut off
      // first and then 512.
      std::lock_guard<std::mutex> lock(mutex_);
      transfer = inTransfer_;
      baud = options_.behaviour.baud;
    }
    const std::size_t need = transfer ? kBlockSize : kPacketSize;
    if (input_.size() < need) return true;
    if (baud > 0) {
      // The frame is complete once its last byte has passed the line; bytes behind it may
      // still be on their way.
      const auto behind = std::chrono::nanoseconds(10'000'000'000LL *
                                                   static_cast<long long>(input_.size() - need) / baud);
      // With 512 further bytes buffered behind a packet at 115200 baud, the packet counts as
      // complete about 44.4 ms before rxFreeAt_.
      if (!PauseUntil(rxFreeAt_ - behind)) return false;
    }
    // The frame is taken out of input_ before it is handled, since a hang-up during the reply
    // empties input_.
    std::vector<uint8_t> frame(input_.begin(), input_.begin() + long(need));
    input_.erase(input_.begin(), input_.begin() + long(need));
    Plan plan;
    {
      // The handlers work under mutex_, so a caller sees the state before or after a whole frame.
      // Execute runs outside the lock: it takes mutex_ itself, and its pauses would otherwise
      // block every accessor.
      std::lock_guard<std::mutex> lock(mutex_);
      if (transfer) {
        plan = HandleBlock(frame);
      } else {
        plan = HandlePacket(std::span<const uint8_t, kPacketSize>(frame.data(), kPacketSize));
      }
    }
    if (!Execute(plan)) return false;
  }
}

void UnitSim::HangUpNow() {
  HangUpLine();
  input_.clear();
  hungUp_ = true;
}

// Plays the chunks in order, each after its own pause. False tells ProcessInput to stop, because
// the line was hung up or the output was broken off.
bool UnitSim::Execute(const Plan& plan) {
  int baud;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    baud = options_.behaviour.baud;
  }
  const bool cut = plan.hangUpAfterMs > 0;
  // The cut is timed from here, when the frame has been handled and its effects are already in
  // place.
  const auto cutAt = SteadyClock::now() + std::chrono::milliseconds(plan.hangUpAfterMs);
  for (const Chunk& c : plan.chunks) {
    // A chunk whose pause would reach the cut is left out with all behind it: with a cut after 50
    // ms, a chunk due after 60 ms is not sent.
    if (cut && SteadyClock::now() + std::chrono::milliseconds(c.pauseMs) >= cutAt) break;
    if (c.pauseMs > 0 && !Pause(c.pauseMs)) return false;
    // An empty chunk serves only for its pause and leaves no entry in sent_.
    if (c.bytes.empty()) continue;
    if (!WriteLine(c.bytes, baud)) return false;
    // Recorded after the write, so the time is that of the chunk's end and a chunk that was broken
    // off does not appear.
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.push_back({plan.keyword, c.bytes, SteadyClock::now()});
  }
  if (cut) {
    // The line stays open for the rest of the time even if the whole reply has gone out.
    if (!PauseUntil(cutAt)) return false;
    HangUpNow();
    return false;
  }
  if (plan.hangUp) {
    HangUpNow();
    return false;
  }
  return true;
}

bool UnitSim::WriteLine(const std::vector<uint8_t>& bytes, int baud) {
  // At 115200 baud a byte takes 86805 ns and a slice is 11 bytes. At slow rates, where a byte
  // takes longer than a millisecond, the slice is one byte. A baud of zero turns pacing off and
  // offers all bytes at once.
  const auto byteTime =
      baud > 0 ? std::chrono::nanoseconds(10'000'000'000LL / baud) : std::chrono::nanoseconds(0);
  // Paced output goes out in slices of about a millisecond of line time.
  const std::size_t slice =
      baud > 0 ? std::size_t(std::max<long long>(1, 1'000'000 / byteTime.count())) : bytes.size();
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (master_ < 0) return false;
    const std::size_t n = std::min(slice, bytes.size() - done);
    // A slice reaches the other end once its last byte has passed the line, and within one
    // reply the bytes go back to back, as a UART sends them, however late a pause woke.
    SteadyClock::time_point due{};
    if (baud > 0) {
      // The first slice starts now or when the previous reply has left the line. Later slices
      // follow the calculated end of the one before instead of the clock, so late wake-ups do not
      // add up.
      due = (done > 0 ? lineFreeAt_ : std::max(lineFreeAt_, SteadyClock::now())) + byteTime * n;
      if (!PauseUntil(due)) return false;
    }
    const ssize_t w = ::write(master_, bytes.data() + done, n);
    if (w > 0) {
      // After a short write the line counts as busy only for the bytes taken: if 4 of 11 were
      // accepted, the clock goes back by 7 byte times and those 7 are paced again.
      if (baud > 0) lineFreeAt_ = due - byteTime * (long long)(n - std::size_t(w));
      done += std::size_t(w);
      bytesSent_ += uint64_t(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Nobody reads the slave: wait for room, or for Stop / HangUp.
      pollfd fds[2] = {{master_, POLLOUT, 0}, {wakeRead_, POLLIN, 0}};
      // The wait has a limit of 100 ms, after which the write is simply tried again.
      if (::poll(fds, 2, 100) < 0 && errno != EINTR) return false;
      if (fds[1].revents) DrainWake();
      if (stopRequested_ || hangUpRequested_) return false;
      continue;
    }
    return false;
  }
  return true;
}

// True when no unread byte waits on the line and the thread is not working. A fragment waiting for
// its time-out counts as work, because busy_ stays set for it.
bool UnitSim::Quiescent() const {
  {
    std::lock_guard<std::mutex> lock(lineMutex_);
    if (master_ >= 0) {
      // Bytes that reached the line but are not read yet (poll also pushes the kernel's
      // pending buffer into the readable queue first).
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) return false;
    }
  }
  // Read after the line was checked, and the order matters. The thread sets busy_ before it takes
  // bytes off the line, so if they vanished just before the check, busy_ shows it.
  return !busy_.load();
}

// The count `received` is compared with the running total of bytes read, not with the bytes since
// this call. It keeps the wait from ending before the awaited bytes have arrived at all.
bool UnitSim::WaitQuiescent(uint64_t received, std::chrono::milliseconds timeout) const {
  const auto until = SteadyClock::now() + timeout;
  for (;;) {
    if (BytesReceived() >= received && Quiescent()) return true;
    if (SteadyClock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// Records the incomplete frame as a violation and discards it without an answer, so the next byte
// starts a new frame.
void UnitSim::DropFragment() {
  std::lock_guard<std::mutex> lock(mutex_);
  ReceivedFrame rec;
  rec.kind = FrameKind::kFragment;
  rec.bytes = input_;
  if (inTransfer_) {
    rec.keyword = transfer_.keyword;
    rec.blockIndex = int(transfer_.received) + 1;
    std::string v = "short block: " + std::to_string(input_.size()) + " of 512 bytes; transfer abandoned";
    // A fragment of at least 64 bytes may be a command sent while the unit still expected a block.
    // If its start passes the packet checks, the violation says so.
    if (input_.size() >= kPacketSize) {
      const PacketCheck c =
          CheckPacket(std::span<const uint8_t, kPacketSize>(input_.data(), kPacketSize));
      if (c.info && c.violations.empty()) v += " (it begins like a " + c.keyword + " packet)";
    }
    rec.violations.push_back(v);
    // Back to packet frames; otherwise the next command would be swallowed as the beginning of a
    // block.
    inTransfer_ = false;
  } else {
    rec.violations.push_back("short packet: " + std::to_string(input_.size()) + " of 64 bytes");
  }
  record_.push_back(std::move(rec));
  input_.clear();
}

// Needs mutex_ held by the caller, as it is while ProcessInput runs the handlers.
void UnitSim::Record(ReceivedFrame frame) { record_.push_back(std::move(frame)); }

// Checks and records a packet, lets the command take effect, and shapes the reply by the faults
// set for its keyword. The sending is left to Execute, so all state changes are done before the
// first reply byte leaves.
UnitSim::Plan UnitSim::HandlePacket(std::span<const uint8_t, kPacketSize> packet) {
  const PacketCheck check = CheckPacket(packet);
  ReceivedFrame rec;
  rec.kind = FrameKind::kPacket;
  rec.keyword = check.keyword;
  rec.bytes.assign(packet.begin(), packet.end());
  rec.violations = check.violations;
  Plan plan;
  plan.keyword = check.keyword;
  // A packet with violations is recorded but gets no answer and changes nothing.
  if (!check.violations.empty()) {
    Record(std::move(rec));
    return plan;
  }
  // Without an entry for the keyword this stays at its defaults, which leave the reply untouched.
  ReplyFault fault;
  if (const auto it = options_.faults.replies.find(check.keyword);
      it != options_.faults.replies.end()) {
    fault = it->second;
  }
  if (fault.hangUp) {
    plan.hangUp = true;
    Record(std::move(rec));
    return plan;
  }
  if (fault.silent) {
    Record(std::move(rec));
    return plan;
  }
  std::vector<Chunk> chunks;
  // An injected 'N' on PROGRAM ends here with one byte and no stages. An injected 'Z', or a status
  // on a keyword such as GETINFO, takes the other branch, where the command runs.
  if (fault.status && Refuses(check.keyword, *fault.status)) {
    // Refused: the reply has its usual length, and nothing happens.
    std::vector<uint8_t> reply{*fault.status};
    // KEYLOCK answers with two bytes and GETCOUNT with nine, so their refusals carry the current
    // values behind the status.
    if (check.keyword == "KEYLOCK") reply.push_back(options_.state.keyLock);
    if (check.keyword == "GETCOUNT") {
      reply.resize(9);
      StoreBe32(&reply[1], options_.state.successCount);
      StoreBe32(&reply[5], options_.state.failCount);
    }
    chunks.push_back({0, std::move(reply)});
  } else {
    chunks = Answer(check.keyword, packet);
    if (fault.status && !chunks.empty() && !chunks.front().bytes.empty()) {
      chunks.front().bytes.front() = *fault.status;
    }
  }
  if (!fault.garbage.empty()) {
    // A command without a reply gets an empty chunk, so the garbage still has something to go out
    // in.
    if (chunks.empty()) chunks.push_back({});
    auto& first = chunks.front().bytes;
    first.insert(first.begin(), fault.garbage.begin(), fault.garbage.end());
  }
  if (fault.partial) {
    // The allowance runs across the chunks: 5 bytes of a PROGRAM reply leave the 'Z' and four
    // bytes of the first stage message. Emptied chunks at the end are dropped, so no pauses follow
    // the cut.
    std::size_t left = *fault.partial;
    for (Chunk& c : chunks) {
      const std::size_t keep = std::min(left, c.bytes.size());
      c.bytes.resize(keep);
      left -= keep;
    }
    while (!chunks.empty() && chunks.back().bytes.empty()) chunks.pop_back();
  }
  if (fault.delayMs > 0) {
    // The delay needs a chunk to carry it, even when there is nothing to send.
    if (chunks.empty()) chunks.push_back({});
    chunks.front().pauseMs += fault.delayMs;
  }
  for (const Chunk& c : chunks) rec.answered = rec.answered || !c.bytes.empty();
  plan.chunks = std::move(chunks);
  plan.hangUpAfterMs = fault.hangUpAfterMs;
  Record(std::move(rec));
  return plan;
}

// Carries out one command and returns its reply. It relies on CheckPacket having passed the
// packet, and reads the payload at fixed offsets from 10, behind the keyword.
std::vector<UnitSim::Chunk> UnitSim::Answer(const std::string& k,
                                           std::span<const uint8_t, kPacketSize> p) {
  UnitState& st = options_.state;
  auto one = [](std::vector<uint8_t> bytes) { return std::vector<Chunk>{{0, std::move(bytes)}}; };
  if (k == "GETINFO") return one(GetInfoReply());
  if (k == "SETINFO") {
    StoreSettings(p);
    return one({kAccept});
  }
  if (k == "GETCOUNT") {
    std::vector<uint8_t> r(9);
    r[0] = kAccept;
    StoreBe32(&r[1], st.successCount);
    StoreBe32(&r[5], st.failCount);
    return one(std::move(r));
  }
  if (k == "SET_PW") {
    const std::string current = Password(p, 10);
    // The new password's length byte follows the old password: with an old length of 4 at offset
    // 10, the text is at 11 to 14 and the next length at 15.
    const std::string next = Password(p, 11 + std::size_t(p[10]));
    if (current != st.password) return one({kRefuse});
    st.password = next;
    return one({kAccept});
  }
  if (k == "CHECK_PW") return one({Password(p, 10) == st.password ? kAccept : kRefuse});
  if (k == "CLEARCOUNT") {
    if (Password(p, 10) != st.password) return one({kWrongPassword});
    st.successCount = st.failCount = 0;
    return one({kAccept});
  }
  if (k == "KEYLOCK") {
    // The wanted state is at offset 10 and the password's length at 11. A wrong password returns
    // the state that still applies.
    if (Password(p, 11) != st.password) return one({kRefuse, st.keyLock});
    st.keyLock = p[10];
    return one({kAccept, st.keyLock});
  }
  if (k == "DUMPBUFFER" || k == "READBUFFER") {
    std::vector<uint8_t> page(kPageSize, 0xFF);
    const uint32_t a = Le32(&p[10]);
    for (std::size_t i = 0; i < kPageSize; ++i) {
      // The sum is formed in 64 bits, so an address near the top of the 32-bit range cannot wrap
      // round to the buffer's start. Bytes outside the buffer read as 0xFF.
      if (uint64_t(a) + i < kBufferSize) page[i] = buffer_[a + i];
    }
    return one(std::move(page));
  }
  if (k == "DUMPDEVICE") {
    if (!options_.faults.dumpDeviceError.empty()) {
      // The error text replaces the data in a page of the usual length, with zeros behind it.
      std::vector<uint8_t> page(kPageSize, 0);
      const std::string& e = options_.faults.dumpDeviceError;
      std::copy_n(e.begin(), std::min(e.size(), kPageSize), page.begin());
      return one(std::move(page));
    }
    std::vector<uint8_t> page(kPageSize);
    const uint32_t a = Le32(&p[10]);
    // The dump comes from the device at index 0, the first socket.
    for (std::size_t i = 0; i < kPageSize; ++i) page[i] = DeviceByte(0, uint32_t(a + i));
    return one(std::move(page));
  }
  if (k == "DOWNLOAD" || k == "FWUPGRADE" || k == "FPGACODE") {
    const uint32_t first = Le32(&p[10]);
    const uint32_t last = Le32(&p[14]);
    // A download must lie inside the buffer with its addresses in order. The two image transfers
    // are held in memory of their own and limited by their last offset alone.
    const bool fits = k == "DOWNLOAD" ? (last >= first && last < kBufferSize) : last < kMaxImage;
    if (!fits) return one({kRefuse});
    // A fresh Transfer also discards image bytes left by one that was abandoned.
    transfer_ = Transfer{};
    transfer_.keyword = k;
    transfer_.base = first;
    transfer_.last = last;
    // Both addresses are included and a started block counts in full: 0 to 1023 gives 2 blocks, 0
    // to 1024 gives 3.
    transfer_.blocks = (last - first) / kBlockSize + 1;
    // From here on ProcessInput cuts the input into blocks of 512 bytes instead of packets.
    inTransfer_ = true;
    return one({kAccept});
  }
  if (k == "PROGRAM") return AnswerProgram();
  if (k == "VERIFY" || k == "ERASE" || k == "BLANKCHECK") return one(SocketResult(k));
  if (k == "CHECKSUM" || k == "BUFCHKSUM") {
    std::vector<uint8_t> r = Text("RESULT");
    r.resize(8);
    // The sum follows the six letters, high byte first. Index 0 takes it from the first socket's
    // device, -1 from the buffer.
    StoreBe16(&r[6], RangeSum(k == "CHECKSUM" ? 0 : -1));
    return one(std::move(r));
  }
  if (k == "SOCKET ID" || k == "SOCKET CNT") {
    std::vector<uint8_t> r(kSockets * kFieldSize, 0);
    // Each socket has eight bytes: an id cut to that length or padded with zeros, or a count in
    // the first four with zeros behind.
    for (int i = 0; i < kSockets; ++i) {
      uint8_t* field = &r[std::size_t(i) * kFieldSize];
      if (k == "SOCKET ID") {
        const std::string& id = st.sockets[i].id;
        std::copy_n(id.begin(), std::min(id.size(), kFieldSize), field);
      } else {
        StoreBe32(field, st.sockets[i].count);
      }
    }
    return one(std::move(r));
  }
  return {};
}

// Builds the reply from the current settings. Bytes that are not assigned stay zero, and numbers
// go out high byte first, unlike the little-endian addresses in command packets.
std::vector<uint8_t> UnitSim::GetInfoReply() const {
  const UnitState& st = options_.state;
  std::vector<uint8_t> r(kPacketSize, 0);
  std::copy_n(kIdentifier, 9, r.begin());
  r[kInfoKeyLock] = st.keyLock;
  StoreBe16(&r[kInfoVersion], st.firmwareVersion);
  StoreBe32(&r[kInfoDataStart], st.dataStart);
  StoreBe32(&r[kInfoDataEnd], st.dataEnd);
  StoreBe32(&r[kInfoChecksum], st.dataChecksum);
  r[kInfoDeviceType] = st.deviceType;
  r[kInfoVdd] = st.vdd;
  r[kInfoVpp] = st.vpp;
  r[kInfoCappedVpp] = st.cappedVpp;
  r[kInfoOptions] = st.optionBits;
  StoreBe32(&r[kInfoMemoryEnd], st.memoryEnd);
  StoreBe32(&r[kInfoSuccess], st.successCount);
  StoreBe32(&r[kInfoFail], st.failCount);
  StoreBe32(&r[kInfoSecondAddress], st.secondAddress);
  StoreBe16(&r[kInfoManufacturer], st.manufacturer);
  r[kInfoFpga] = st.fpgaPresent;
  std::copy(st.partName.begin(), st.partName.end(), r.begin() + kInfoPartName);
  return r;
}

// Changes only the groups named in the mask, so the console can update one without knowing the
// others. A mask of zero changes nothing.
void UnitSim::StoreSettings(std::span<const uint8_t, kPacketSize> p) {
  UnitState& st = options_.state;
  const uint8_t mask = p[kSetMask];
  if (mask & kGroupRange) {
    st.dataStart = Be32(&p[kSetDataStart]);
    st.dataEnd = Be32(&p[kSetDataEnd]);
    st.dataChecksum = Be32(&p[kSetChecksum]);
  }
  if (mask & kGroupDevice) {
    st.deviceType = p[kSetDeviceType];
    st.memoryEnd = Be32(&p[kSetMemoryEnd]);
    st.secondAddress = Be32(&p[kSetSecondAddress]);
    st.manufacturer = Be16(&p[kSetManufacturer]);
    std::copy_n(p.begin() + kSetPartName, st.partName.size(), st.partName.begin());
  }
  if (mask & kGroupVdd) st.vdd = p[kSetVdd];
  if (mask & kGroupVpp) st.vpp = p[kSetVpp];
  // This field belongs to two groups: choosing a device or setting Vpp each brings it along.
  if (mask & (kGroupDevice | kGroupVpp)) st.cappedVpp = p[kSetCappedVpp];
  if (mask & kGroupOptions) st.optionBits = p[kSetOptions];
}

// Does all the work at once on the devices and returns the stage messages with their gaps, so the
// stages the console sees are only played back afterwards.
std::vector<UnitSim::Chunk> UnitSim::AnswerProgram() {
  UnitState& st = options_.state;
  const uint8_t bits = st.optionBits;
  const int gap = options_.behaviour.stageGapMs;
  uint8_t failed = 0;
  for (int i = 0; i < kSockets; ++i) {
    // An empty socket counts as failed from the start, which keeps it out of each later stage. Bit
    // i stands for index i: if only the second socket is empty, the mask is 0x02.
    if (!st.sockets[i].present) failed |= uint8_t(1u << i);
  }
  auto passing = [&](int i) { return !(failed & (1u << i)); };
  std::vector<std::string_view> stages;
  if (bits & kOptErase) {
    stages.push_back("ERASE");
    for (int i = 0; i < kSockets; ++i) {
      if (passing(i)) {
        // Empty memory stands for an erased device; DeviceByte reads it as 0xFF.
        devices_[i].memory.clear();
        st.sockets[i].protectedFlag = false;
      }
    }
  }
  if (bits & kOptBlank) {
    stages.push_back("CHECK");
    for (int i = 0; i < kSockets; ++i) {
      // A device that is not blank is marked here and so is neither written, verified nor
      // protected.
      if (passing(i) && !DeviceBlank(i)) failed |= uint8_t(1u << i);
    }
  }
  stages.push_back("WRITE");
  for (int i = 0; i < kSockets; ++i) {
    if (passing(i)) WriteDeviceFromBuffer(i);
  }
  if (bits & kOptVerify) {
    stages.push_back("VERIFY");
    for (int i = 0; i < kSockets; ++i) {
      if (passing(i) && !DeviceMatchesBuffer(i)) failed |= uint8_t(1u << i);
    }
  }
  // This option adds a stage message and has no effect on the devices.
  if (bits & kOptSmart) stages.push_back("PROGRAM");
  if (bits & kOptProtection) {
    stages.push_back("PROTECTION");
    for (int i = 0; i < kSockets; ++i) {
      if (passing(i)) st.sockets[i].protectedFlag = true;
    }
  }
  // An injected mask replaces the computed one in the reply and in the counters, but the devices
  // keep what the stages really did to them.
  const uint8_t mask = options_.faults.programMask.value_or(failed);
  for (int i = 0; i < kSockets; ++i) {
    // Empty sockets appear as failures in the mask but do not raise the fail counter.
    if (!st.sockets[i].present) continue;
    if (mask & (1u << i)) {
      ++st.failCount;
    } else {
      ++st.successCount;
      ++st.sockets[i].count;
    }
  }
  std::vector<Chunk> chunks;
  chunks.push_back({0, {kAccept}});
  for (std::string_view s : stages) chunks.push_back({gap, StageMessage(s)});
  std::vector<uint8_t> result = Text("RESULT");
  result.push_back(mask);
  // The mask is the seventh byte; zeros fill the message up to the ten bytes of a stage message.
  result.resize(kStageMessageSize, 0);
  chunks.push_back({gap, std::move(result)});
  if (options_.behaviour.programZWithFirstStage) {
    // The first stage message joins the 'Z' in one write and loses its gap. There is always a
    // second chunk, because the WRITE stage is reported with any options.
    chunks[0].bytes.insert(chunks[0].bytes.end(), chunks[1].bytes.begin(), chunks[1].bytes.end());
    chunks.erase(chunks.begin() + 1);
  }
  return chunks;
}

// Answers VERIFY, ERASE and BLANKCHECK with "RESULT" and a failure mask, seven bytes in all. An
// empty socket fails in each of them, and an injected mask alters only the report.
std::vector<uint8_t> UnitSim::SocketResult(const std::string& k) {
  UnitState& st = options_.state;
  uint8_t failed = 0;
  for (int i = 0; i < kSockets; ++i) {
    bool ok = st.sockets[i].present;
    if (ok && k == "VERIFY") ok = DeviceMatchesBuffer(i);
    if (ok && k == "BLANKCHECK") ok = DeviceBlank(i);
    if (ok && k == "ERASE") {
      devices_[i].memory.clear();
      st.sockets[i].protectedFlag = false;
    }
    if (!ok) failed |= uint8_t(1u << i);
  }
  const std::optional<uint8_t>& injected = k == "VERIFY"  ? options_.faults.verifyMask
                                           : k == "ERASE" ? options_.faults.eraseMask
                                                          : options_.faults.blankCheckMask;
  std::vector<uint8_t> r = Text("RESULT");
  r.push_back(injected.value_or(failed));
  return r;
}

// Takes one 512-byte block of the running transfer: a stop block ends it unanswered, a data block
// is stored and answered with its sum, and the last one completes the transfer.
UnitSim::Plan UnitSim::HandleBlock(std::span<const uint8_t> block) {
  Transfer& t = transfer_;
  const int index = int(t.received) + 1;
  ReceivedFrame rec;
  rec.kind = FrameKind::kBlock;
  rec.keyword = t.keyword;
  rec.blockIndex = index;
  rec.bytes.assign(block.begin(), block.end());
  Plan plan;
  plan.keyword = t.keyword;
  // The stop texts are looked for in each block, so data that happens to begin with one also ends
  // the transfer.
  const bool stopDownload = StartsWith(block, kStopDownload);
  const bool stopUpgrade = StartsWith(block, kStopUpgrade);
  if (stopDownload || stopUpgrade) {
    rec.kind = FrameKind::kStopBlock;
    const std::string_view expected = t.keyword == "FWUPGRADE" ? kStopUpgrade : kStopDownload;
    // The stop text of another transfer kind still ends this one, but is recorded as a violation.
    if (!StartsWith(block, expected)) {
      rec.violations.push_back("stop block of " + t.keyword + " does not begin with \"" +
                               std::string(expected) + "\"");
    }
    inTransfer_ = false;
    Record(std::move(rec));
    return plan;
  }
  const Faults& f = options_.faults;
  // The index starts at 1, so a fault set to block 0 matches no block.
  auto applies = [&](int at, const std::string& keyword) {
    return at == index && (keyword.empty() || keyword == t.keyword);
  };
  // Tested before the block is stored. Earlier DOWNLOAD blocks stay in the buffer, while a partly
  // received image is not installed.
  if (applies(f.hangUpAtBlock, f.hangUpKeyword)) {
    inTransfer_ = false;
    plan.hangUp = true;
    Record(std::move(rec));
    return plan;
  }
  t.received = uint32_t(index);
  if (t.keyword == "DOWNLOAD") {
    // Block 3 of a download based at 0x1000 lands at 0x1400.
    const uint64_t at = uint64_t(t.base) + uint64_t(index - 1) * kBlockSize;
    // The whole block is stored, including filler behind the last address; only the buffer's end
    // cuts it short.
    for (std::size_t i = 0; i < block.size() && at + i < kBufferSize; ++i) buffer_[at + i] = block[i];
  } else {
    t.image.insert(t.image.end(), block.begin(), block.end());
  }
  uint8_t sum = Sum8(block);
  // Wraps within the byte, so 0xFF is answered as 0x00. The block itself is kept and the transfer
  // goes on.
  if (applies(f.wrongSumAtBlock, f.wrongSumKeyword)) sum = uint8_t(sum + 1);
  plan.chunks.push_back({0, {sum}});
  if (t.received == t.blocks) {
    inTransfer_ = false;
    if (t.keyword == "FWUPGRADE") {
      // Removes the filler of the last block: with a last offset of 999, two blocks bring 1024
      // bytes and 1000 remain.
      t.image.resize(std::size_t(t.last) + 1);
      firmwareImage_ = t.image;
      options_.state.firmwareVersion = options_.state.versionAfterUpgrade;
    } else if (t.keyword == "FPGACODE") {
      t.image.resize(std::size_t(t.last) + 1);
      fpgaImage_ = t.image;
      const uint8_t flag = options_.state.fpgaFlagAfterDownload;
      options_.state.fpgaPresent = flag;
      // The final flag goes out either in the same write as the last sum or as a chunk of its own
      // after the configured delay.
      if (options_.behaviour.fpgaFinalWithLastSum) {
        plan.chunks.back().bytes.push_back(flag);
      } else {
        plan.chunks.push_back({options_.behaviour.fpgaFinalDelayMs, {flag}});
      }
    }
  }
  rec.answered = true;
  Record(std::move(rec));
  return plan;
}

// The stored data range, both ends included and cut to the buffer. An empty range is returned as
// {1, 0}, so callers must test first <= last before using it.
std::pair<uint32_t, uint32_t> UnitSim::DataRange() const {
  const UnitState& st = options_.state;
  const uint32_t last = std::min<uint32_t>(st.dataEnd, kBufferSize - 1);
  if (st.dataStart > last) return {1, 0};
  return {st.dataStart, last};
}

uint8_t UnitSim::DeviceByte(int index, uint32_t address) const {
  const auto& m = devices_[std::size_t(index)].memory;
  return address < m.size() ? m[address] : uint8_t(0xFF);
}

// Allocates the device's memory on first use, filled with 0xFF. Meant for writing; readers go
// through DeviceByte or test for empty memory, so an untouched device takes no space.
UnitSim::Device& UnitSim::DeviceAt(int index) {
  Device& d = devices_[std::size_t(index)];
  if (d.memory.empty()) d.memory.assign(kDeviceSize, 0xFF);
  return d;
}

bool UnitSim::DeviceBlank(int index) const {
  const auto& m = devices_[std::size_t(index)].memory;
  if (m.empty()) return true;
  const uint32_t memEnd = options_.state.memoryEnd;
  // A memory end of 0x7FFF limits the check to 0x8000 bytes. Zero, or an end at or beyond the
  // device size, means the whole device.
  const std::size_t end = memEnd > 0 && memEnd < kDeviceSize ? std::size_t(memEnd) + 1 : kDeviceSize;
  return std::all_of(m.begin(), m.begin() + long(end), [](uint8_t b) { return b == 0xFF; });
}

// Compares the stored data range only, and an empty range counts as a match.
bool UnitSim::DeviceMatchesBuffer(int index) const {
  const auto [first, last] = DataRange();
  for (uint32_t a = first; a <= last && first <= last; ++a) {
    if (DeviceByte(index, a) != buffer_[a]) return false;
  }
  return true;
}

void UnitSim::WriteDeviceFromBuffer(int index) {
  const auto [first, last] = DataRange();
  if (first > last) return;
  auto& m = DeviceAt(index).memory;
  // Programming only clears bits, as flash does: an unerased device keeps its zeros.
  for (uint32_t a = first; a <= last; ++a) m[a] &= buffer_[a];
}

// Adds the bytes of the data range and keeps the low 16 bits: 300 bytes of 0xFF make 76500,
// returned as 10964. A negative index selects the buffer, and an empty range gives 0.
uint16_t UnitSim::RangeSum(int deviceIndex) const {
  const auto [first, last] = DataRange();
  unsigned sum = 0;
  for (uint32_t a = first; a <= last && first <= last; ++a) {
    sum += deviceIndex < 0 ? buffer_[a] : DeviceByte(deviceIndex, a);
  }
  return uint16_t(sum);
}

UnitState UnitSim::State() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return options_.state;
}

// The callback runs with mutex_ held, so it must not call the unit's other locking methods, which
// would deadlock, and it should be brief because the unit's thread waits meanwhile.
void UnitSim::Mutate(const std::function<void(UnitState&)>& change) {
  std::lock_guard<std::mutex> lock(mutex_);
  change(options_.state);
}

Faults UnitSim::GetFaults() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return options_.faults;
}

// Takes effect with the next frame handled; a reply already planned goes out as it was.
void UnitSim::SetFaults(Faults faults) {
  std::lock_guard<std::mutex> lock(mutex_);
  options_.faults = std::move(faults);
}

void UnitSim::MutateFaults(const std::function<void(Faults&)>& change) {
  std::lock_guard<std::mutex> lock(mutex_);
  change(options_.faults);
}

Behaviour UnitSim::GetBehaviour() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return options_.behaviour;
}

// Execute copies the baud when it starts a reply, so a change does not alter the pace of one
// already going out.
void UnitSim::SetBehaviour(Behaviour behaviour) {
  std::lock_guard<std::mutex> lock(mutex_);
  options_.behaviour = behaviour;
}

std::vector<uint8_t> UnitSim::BufferBytes(uint32_t address, std::size_t count) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<uint8_t> out(count, 0xFF);
  for (std::size_t i = 0; i < count; ++i) {
    if (uint64_t(address) + i < kBufferSize) out[i] = buffer_[address + i];
  }
  return out;
}

// Bytes that would fall behind the buffer's end are dropped.
void UnitSim::WriteBuffer(uint32_t address, std::span<const uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (std::size_t i = 0; i < bytes.size() && uint64_t(address) + i < kBufferSize; ++i) {
    buffer_[address + i] = bytes[i];
  }
}

// Swaps the byte with the next one that differs and returns that address. With 0x12, 0x12, 0x34 at
// 5 to 7, address 5 is swapped with 7. The sum over a range stays the same only if both addresses
// lie in it. No result means all later bytes are equal or the address is outside the buffer.
std::optional<uint32_t> UnitSim::ChangeBufferKeepingSum(uint32_t address) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (address >= kBufferSize) return std::nullopt;
  for (uint32_t other = address + 1; other < kBufferSize; ++other) {
    if (buffer_[other] == buffer_[address]) continue;
    std::swap(buffer_[address], buffer_[other]);
    return other;
  }
  return std::nullopt;
}

// Sockets are numbered from 1 here and from 0 inside. An unknown socket or an address behind the
// device reads as 0xFF.
std::vector<uint8_t> UnitSim::DeviceBytes(int socket, uint32_t address, std::size_t count) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<uint8_t> out(count, 0xFF);
  if (socket < 1 || socket > kSockets) return out;
  for (std::size_t i = 0; i < count; ++i) {
    if (uint64_t(address) + i < kDeviceSize) out[i] = DeviceByte(socket - 1, uint32_t(address + i));
  }
  return out;
}

void UnitSim::WriteDevice(int socket, uint32_t address, std::span<const uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (socket < 1 || socket > kSockets) return;
  auto& m = DeviceAt(socket - 1).memory;
  for (std::size_t i = 0; i < bytes.size() && uint64_t(address) + i < kDeviceSize; ++i) {
    // Sets the byte outright, so unlike programming it can turn zeros back into ones.
    m[address + i] = bytes[i];
  }
}

// Holds the image of the last completed upgrade; an abandoned one leaves it unchanged.
std::vector<uint8_t> UnitSim::FirmwareImage() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return firmwareImage_;
}

std::vector<uint8_t> UnitSim::FpgaImage() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fpgaImage_;
}

bool UnitSim::InTransfer() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return inTransfer_;
}

std::vector<ReceivedFrame> UnitSim::Received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return record_;
}

std::vector<std::string> UnitSim::Violations() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  for (const ReceivedFrame& f : record_) {
    for (const std::string& v : f.violations) {
      // Each violation is prefixed with its frame's keyword, or "?" for a frame without one, such
      // as a short packet.
      out.push_back((f.keyword.empty() ? std::string("?") : f.keyword) + ": " + v);
    }
  }
  return out;
}

std::vector<SentChunk> UnitSim::Sent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sent_;
}

// Forgets only the logged frames and replies. The settings, a running transfer and the byte totals
// carry on.
void UnitSim::ClearRecord() {
  std::lock_guard<std::mutex> lock(mutex_);
  record_.clear();
  sent_.clear();
}

}  // namespace ordevan::unitsim
