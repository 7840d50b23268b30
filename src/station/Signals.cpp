#include "station/Signals.h"

#include <csignal>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/StopSignals.h"
#include "platform/Terminal.h"

namespace ordevan::station {
namespace {

// Only what a signal handler may touch: lock-free atomics, and a saved terminal written before
// the flag that publishes it. Every console of the process has its flags here, so one signal
// reaches all of them.
constexpr std::size_t kMaxStages = 2;
constexpr std::size_t kMaxFlags = 65;  // 64 consoles, and the record file's reopen
using FlagSlots = std::atomic<std::atomic<bool>*>[kMaxFlags];
FlagSlots gStopFlags[kMaxStages];
std::atomic<const char*> gStageMessages[kMaxStages];
std::atomic<int> gStages{0};
std::atomic<int> gSignalsTaken{0};
std::atomic<int> gSignal{0};
FlagSlots gReopen;
std::atomic<bool> gTerminalSaved{false};
platform::SavedTerminal gSavedTerminal{};
bool gErrorsOnTerminal = false;  // set before the handlers are

void Say(const char* text) { platform::WriteToErrors(text, std::strlen(text)); }

void SetAll(FlagSlots& slots) {
  for (auto& slot : slots) {
    if (std::atomic<bool>* flag = slot.load()) flag->store(true);
  }
}

void Fill(FlagSlots& slots, const std::vector<std::atomic<bool>*>& flags) {
  for (std::size_t i = 0; i < kMaxFlags; ++i) slots[i].store(i < flags.size() ? flags[i] : nullptr);
}

// In the signal handler, or on the control-event thread.
void OnStopSignal(int signal) {
  const int savedErrno = errno;
  const int taken = gSignalsTaken.fetch_add(1);
  if (taken == 0) gSignal.store(signal);
  if (taken < gStages.load()) {
    SetAll(gStopFlags[taken]);
    if (gErrorsOnTerminal) Say("\r\033[K");  // over a progress bar
    Say("ordevan-cli: ");
    Say(StopSignalName(signal));
    Say(": ");
    Say(gStageMessages[taken].load());
    Say("\n");
    errno = savedErrno;
    return;
  }
  // The operator insists: end now, but never leave the terminal without echo.
  if (gTerminalSaved.load(std::memory_order_acquire)) platform::RestoreTerminal(gSavedTerminal);
  platform::EndNow(128 + signal);
}

void OnReopenSignal() { SetAll(gReopen); }

}  // namespace

void InstallLogReopenSignal(std::atomic<bool>& reopen) { InstallLogReopenSignal({&reopen}); }

void InstallLogReopenSignal(const std::vector<std::atomic<bool>*>& reopen) {
  Fill(gReopen, reopen);
  platform::InstallReopenHandler(OnReopenSignal);
}

void InstallStopSignals(std::atomic<bool>& stop) {
  InstallStopSignals({{{&stop}, "stopping at the next safe point (again to stop at once)"}});
}

void InstallStopSignals(const std::vector<StopStage>& stages) {
  for (std::size_t i = 0; i < kMaxStages; ++i) {
    Fill(gStopFlags[i], i < stages.size() ? stages[i].flags : std::vector<std::atomic<bool>*>{});
    gStageMessages[i].store(i < stages.size() ? stages[i].message : "");
  }
  gStages.store(int(std::min(stages.size(), kMaxStages)));
  gErrorsOnTerminal = platform::TakesEscapes(2);
  platform::InstallStopHandler(OnStopSignal);
  IgnoreBrokenPipe();
}

void IgnoreBrokenPipe() { platform::IgnoreBrokenPipe(); }

void IgnoreFileSizeLimit() { platform::IgnoreFileSizeSignal(); }

int StopSignal() { return gSignal.load(); }

int StopSignalsTaken() { return gSignalsTaken.load(); }

const char* StopSignalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
  }
  return "a signal";
}

void TerminalChanged(const platform::SavedTerminal& saved) {
  gTerminalSaved.store(false, std::memory_order_release);
  std::memcpy(&gSavedTerminal, &saved, sizeof saved);
  gTerminalSaved.store(true, std::memory_order_release);
}

void TerminalRestored() { gTerminalSaved.store(false, std::memory_order_release); }

}  // namespace ordevan::station
