// The port on a Windows COM port: CreateFileW without sharing, a DCB for the line, overlapped
// WaitCommEvent and ReadFile in the watch thread, woken by an event that Close signals.
#include <windows.h>

#include <chrono>

#include "platform/CommDevice.h"
#include "platform/WideText.h"

namespace ordevan::platform {
namespace {

constexpr DWORD kDriverQueue = 1024;
// A read of what the driver already holds completes at once; this only bounds a driver that
// misbehaves.
constexpr DWORD kReadWaitMs = 1000;
// A wait that fails at once is tried again only after this pause, so a driver that fails
// every wait cannot make the watch thread spin. (Some drivers end every wait after a few
// milliseconds without an event; their waits are not paused.)
constexpr DWORD kNoEventPauseMs = 10;

// "COM3" and "\\.\COM3" both name the port; COM10 and above need the device form.
std::wstring DevicePath(const std::string& name) {
  const std::wstring wide = Widen(name);
  if (wide.rfind(L"\\\\.\\", 0) == 0) return wide;
  return L"\\\\.\\" + wide;
}

class Win32Device final : public CommDevice {
 public:
  ~Win32Device() override { Close(); }

  OpenResult Open(const std::string& name) override {
    const std::wstring path = DevicePath(name);
    if (path.size() <= 4) return OpenResult::kFailed;  // not UTF-8, or empty
    // Manual-reset events, non-signalled, one per transfer record and one to wake the thread.
    for (HANDLE* e : {&wake_, &waitEvent_, &readEvent_, &writeEvent_}) {
      *e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      if (*e == nullptr) {
        Release();
        return OpenResult::kFailed;
      }
    }
    // No sharing: a second program (or a second console) must not talk to the same unit.
    port_ = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        FILE_FLAG_OVERLAPPED, nullptr);
    if (port_ == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      Release();
      // A COM port that somebody holds answers "access denied".
      return (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)
                 ? OpenResult::kBusy
                 : OpenResult::kFailed;
    }
    // Only a serial line has comm state: a file or a pipe under the name is refused.
    DCB found{};
    found.DCBlength = sizeof found;
    if (GetFileType(port_) != FILE_TYPE_CHAR || !GetCommState(port_, &found) ||
        !SetCommMask(port_, EV_RXCHAR) || !SetupComm(port_, kDriverQueue, kDriverQueue)) {
      Release();
      return OpenResult::kFailed;
    }
    return OpenResult::kOpen;
  }

  bool Configure(const LineSettings& line) override {
    // The port is left as it was found: a wrong device in the scan list (or anything else the
    // operator named) gets its settings back at Close.
    savedLine_.DCBlength = sizeof savedLine_;
    lineSaved_ = GetCommState(port_, &savedLine_) && GetCommTimeouts(port_, &savedTimeouts_);
    if (!lineSaved_) return false;
    // Reads return at once with whatever has arrived, possibly nothing.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.WriteTotalTimeoutMultiplier = 19200 / line.baudRate;
    if (!SetCommTimeouts(port_, &timeouts)) return false;
    DCB dcb = savedLine_;
    dcb.BaudRate = line.baudRate;
    dcb.ByteSize = line.byteSize;
    dcb.Parity = line.parity;  // the line's codes are the DCB's
    dcb.StopBits = line.stopBits;
    // A raw line, as on POSIX: no software flow control eating 0x11 and 0x13, no byte
    // replaced or dropped, no error that stalls the transfers until it is cleared.
    dcb.fBinary = TRUE;
    dcb.fParity = line.parity != LineSettings::kNoParity;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    return SetCommState(port_, &dcb) != 0;
  }

  void Purge(PurgeScope scope) override {
    const DWORD input = PURGE_RXABORT | PURGE_RXCLEAR;
    if (IsOpen()) {
      PurgeComm(port_, scope == PurgeScope::kBoth ? input | PURGE_TXABORT | PURGE_TXCLEAR : input);
    }
  }

  void Close() override {
    if (IsOpen() && lineSaved_) {
      SetCommState(port_, &savedLine_);
      SetCommTimeouts(port_, &savedTimeouts_);
    }
    lineSaved_ = false;
    Release();
  }

  bool IsOpen() const override { return port_ != INVALID_HANDLE_VALUE; }

  Arrival WaitForInput() override {
    if (WaitForSingleObject(wake_, 0) == WAIT_OBJECT_0) return Arrival::kNone;
    // Bytes that came in behind the last read may have raised their event before this wait
    // began: take them first.
    COMSTAT status{};
    DWORD errors = 0;
    if (!ClearCommError(port_, &errors, &status)) return Arrival::kGone;
    if (status.cbInQue > 0) return Arrival::kInput;

    DWORD mask = 0;
    OVERLAPPED record{};
    record.hEvent = waitEvent_;
    ResetEvent(waitEvent_);
    const auto started = std::chrono::steady_clock::now();
    if (!WaitCommEvent(port_, &mask, &record)) {
      if (GetLastError() != ERROR_IO_PENDING) return NoEvent(started);
      const HANDLE events[2] = {wake_, waitEvent_};
      if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
        // Close wants us: the record must not outlive the wait that uses it.
        CancelIoEx(port_, &record);
        DWORD ignored;
        GetOverlappedResult(port_, &record, &ignored, TRUE);
        return Arrival::kNone;
      }
      DWORD ignored;
      if (!GetOverlappedResult(port_, &record, &ignored, FALSE)) mask = 0;
    }
    return (mask & EV_RXCHAR) ? Arrival::kInput : NoEvent(started);
  }

  void Wake() override {
    if (wake_ != nullptr) SetEvent(wake_);
  }

  int ReadSome(uint8_t* buffer, int maxCount) override {
    COMSTAT status{};
    DWORD errors = 0;
    if (!ClearCommError(port_, &errors, &status)) return -1;  // a removed device
    if (status.cbInQue == 0) return 0;
    DWORD got = 0;
    // A read that fails, however, means the device is gone: line errors do not abort reads.
    return Transfer(readEvent_, kReadWaitMs, got, [&](OVERLAPPED& record) {
             return ReadFile(port_, buffer, DWORD(maxCount), &got, &record);
           })
               ? int(got)
               : -1;
  }

  int WriteSome(const uint8_t* bytes, int count, int waitMs) override {
    DWORD put = 0;
    if (!Transfer(writeEvent_, DWORD(waitMs), put, [&](OVERLAPPED& record) {
          return WriteFile(port_, bytes, DWORD(count), &put, &record);
        })) {
      COMSTAT status{};
      DWORD errors = 0;
      ClearCommError(port_, &errors, &status);
      return put > 0 ? int(put) : -1;
    }
    return int(put);
  }

  bool DrainOutput(int waitMs) override {
    const ULONGLONG until = GetTickCount64() + ULONGLONG(waitMs);
    COMSTAT status{};
    DWORD errors = 0;
    while (IsOpen() && ClearCommError(port_, &errors, &status) && status.cbOutQue > 0) {
      if (GetTickCount64() >= until) return false;
      Sleep(1);
    }
    return true;
  }

  bool InputWaiting() override {
    COMSTAT status{};
    DWORD errors = 0;
    return ClearCommError(port_, &errors, &status) && status.cbInQue > 0;
  }

 private:
  // One overlapped transfer with a bounded wait for its completion; a transfer still running
  // when the wait runs out is cancelled, and what it moved by then counts. False on an error.
  template <class Start>
  bool Transfer(HANDLE event, DWORD waitMs, DWORD& moved, Start start) {
    OVERLAPPED record{};
    record.hEvent = event;
    ResetEvent(event);
    moved = 0;
    if (start(record)) return true;
    if (GetLastError() != ERROR_IO_PENDING) return false;
    if (WaitForSingleObject(event, waitMs) != WAIT_OBJECT_0) {
      CancelIoEx(port_, &record);
      const BOOL done = GetOverlappedResult(port_, &record, &moved, TRUE);
      return done || GetLastError() == ERROR_OPERATION_ABORTED;
    }
    return GetOverlappedResult(port_, &record, &moved, FALSE) != 0;
  }

  // A wait that ended without a received character (failed, or aborted by the driver): the
  // line is gone when the port no longer answers, as after an unplugged device; otherwise
  // look again.
  Arrival NoEvent(std::chrono::steady_clock::time_point started) {
    if (WaitForSingleObject(wake_, 0) == WAIT_OBJECT_0) return Arrival::kNone;
    COMSTAT status{};
    DWORD errors = 0;
    if (!ClearCommError(port_, &errors, &status)) return Arrival::kGone;
    if (status.cbInQue > 0) return Arrival::kInput;
    if (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(1)) {
      WaitForSingleObject(wake_, kNoEventPauseMs);  // Close still wakes us at once
    }
    return Arrival::kNone;
  }

  void Release() {
    if (port_ != INVALID_HANDLE_VALUE) CloseHandle(port_);
    port_ = INVALID_HANDLE_VALUE;
    for (HANDLE* e : {&wake_, &waitEvent_, &readEvent_, &writeEvent_}) {
      if (*e != nullptr) CloseHandle(*e);
      *e = nullptr;
    }
  }

  HANDLE port_ = INVALID_HANDLE_VALUE;
  HANDLE wake_ = nullptr;
  HANDLE waitEvent_ = nullptr;
  HANDLE readEvent_ = nullptr;
  HANDLE writeEvent_ = nullptr;
  DCB savedLine_{};
  COMMTIMEOUTS savedTimeouts_{};
  bool lineSaved_ = false;
};

}  // namespace

std::unique_ptr<CommDevice> NewCommDevice() { return std::make_unique<Win32Device>(); }

}  // namespace ordevan::platform
