/*
 * Turns the state changes of a line's units into messages for the service manager. Each change
 * replaces that unit's entry, and the entries together decide whether READY=1 goes in front of the
 * status text. Readiness and stopping are latched, so each is announced at most once. The public
 * methods take the mutex and then call StatusLocked, which relies on its caller holding it.
 */
#include "station/ServiceStatus.h"

#include <algorithm>

#include "platform/ServiceNotify.h"

namespace ordevan::station {
namespace {

// A status is one line of text.
std::string OneLine(std::string text) {
  // A line break inside a unit's detail would end the STATUS= assignment early, since the message
  // separates its assignments by newlines.
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return text;
}

std::string Tally(uint64_t cycles, uint64_t passed) {
  return std::to_string(cycles) + (cycles == 1 ? " cycle, " : " cycles, ") +
         std::to_string(passed) + " passed";
}

}  // namespace

// A count of 0 becomes 1, so StatusLocked can read units_[0].
ServiceStatus::ServiceStatus(std::size_t units, Send send)
    : send_(send ? std::move(send)
                 : Send([](const std::string& message) { platform::NotifyServiceManager(message); })),
      units_(std::max<std::size_t>(units, 1)) {}

void ServiceStatus::Changed(std::size_t unit, const StationChange& change) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (unit >= units_.size()) return;
  units_[unit] = change;
  std::string message;
  // Ready once no unit is still being set up and one at least is not faulted: a line goes on
  // with the units it has.
  const bool settingUp = std::any_of(units_.begin(), units_.end(), [](const StationChange& u) {
    return u.state == StationState::kSetup;
  });
  const bool working = std::any_of(units_.begin(), units_.end(), [](const StationChange& u) {
    return u.state != StationState::kFaulted;
  });
  // With one unit faulted and one ready this passes; with both faulted it waits for a later
  // change.
  if (!ready_ && !settingUp && working) {
    ready_ = true;
    message += "READY=1\n";
  }
  if (!stopping_ && change.state == StationState::kStopping) {
    stopping_ = true;
    message += "STOPPING=1\n";
  }
  // Sent with the mutex held: a `send` that calls Status() would lock it twice.
  send_(message + "STATUS=" + StatusLocked());
}

void ServiceStatus::Stopping() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Changed() sets the same flag, so whichever comes first announces the stop.
  if (stopping_) return;
  stopping_ = true;
  send_("STOPPING=1\nSTATUS=" + StatusLocked());
}

std::string ServiceStatus::Status() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return StatusLocked();
}

std::string ServiceStatus::StatusLocked() const {
  uint64_t cycles = 0, passed = 0;
  for (const StationChange& u : units_) {
    cycles += u.cycles;
    passed += u.passed;
  }
  if (units_.size() == 1) {
    const StationChange& u = units_[0];
    std::string status(StationStateName(u.state));
    if (!u.detail.empty()) status += ": " + u.detail;
    return OneLine(status + "; " + Tally(cycles, passed));
  }
  // The states in their own order, each with its count.
  std::string counts;
  for (const StationState state : {StationState::kSetup, StationState::kReady, StationState::kRunning,
                                   StationState::kStopping, StationState::kFaulted,
                                   StationState::kStopped}) {
    const auto n = std::count_if(units_.begin(), units_.end(),
                                 [state](const StationChange& u) { return u.state == state; });
    // Three units, one ready and two running, give "3 units: 1 ready, 2 running; ...".
    if (n == 0) continue;
    counts += (counts.empty() ? "" : ", ") + std::to_string(n) + " " +
              std::string(StationStateName(state));
  }
  return std::to_string(units_.size()) + " units: " + counts + "; " + Tally(cycles, passed);
}

}  // namespace ordevan::station
