// What a station and a line tell the service manager, in what order.
#include <gtest/gtest.h>

#include <algorithm>

#include "station/ServiceStatus.h"

namespace ordevan::station {
namespace {

// Feeds hand-made state changes to a ServiceStatus and compares the strings it sends, word for
// word and in order. Manager keeps each message through the callback that Send() returns. In()
// builds the changes, whose counts are a unit's totals so far, not increments.
struct Manager {
  std::vector<std::string> got;
  // The callback captures this, so a Manager has to outlive the ServiceStatus that holds it and
  // must not be moved.
  ServiceStatus::Send Send() {
    return [this](const std::string& m) { got.push_back(m); };
  }
};

StationChange In(StationState state, uint64_t cycles = 0, uint64_t passed = 0,
                 std::string detail = {}) {
  return {state, std::move(detail), cycles, passed};
}

TEST(ServiceStatus, AStationIsReadyOnceAfterItsSetupAndStopsOnce) {
  Manager manager;
  ServiceStatus status(1, manager.Send());
  status.Changed(0, In(StationState::kSetup));
  status.Changed(0, In(StationState::kReady));
  status.Changed(0, In(StationState::kRunning));
  // Back to ready after a cycle: READY=1 went out with the first kReady, so this sends a status
  // alone.
  status.Changed(0, In(StationState::kReady, 1, 1));
  status.Changed(0, In(StationState::kRunning, 1, 1));
  status.Changed(0, In(StationState::kStopping, 1, 1));
  // Together with the kStopping change above, this call yields a single message, so STOPPING=1
  // appears once.
  status.Stopping();
  status.Changed(0, In(StationState::kStopped, 2, 1));
  const std::vector<std::string> expected = {
      "STATUS=setup; 0 cycles, 0 passed",
      "READY=1\nSTATUS=ready; 0 cycles, 0 passed",
      "STATUS=running; 0 cycles, 0 passed",
      "STATUS=ready; 1 cycle, 1 passed",
      "STATUS=running; 1 cycle, 1 passed",
      "STOPPING=1\nSTATUS=stopping; 1 cycle, 1 passed",
      "STATUS=stopped; 2 cycles, 1 passed",
  };
  EXPECT_EQ(manager.got, expected);
}

TEST(ServiceStatus, AStationFaultedInItsSetupIsNeverReady) {
  Manager manager;
  ServiceStatus status(1, manager.Send());
  status.Changed(0, In(StationState::kSetup));
  // Newlines separate assignments in a notify message, so the detail's \r and \n each become a
  // space, hence the two spaces expected before "no reply".
  status.Changed(0, In(StationState::kFaulted, 0, 0, "download failed during the setup:\r\nno reply"));
  // With no kStopping change before it, this call itself brings STOPPING=1, along with the last
  // status, still faulted.
  status.Stopping();
  const std::vector<std::string> expected = {
      "STATUS=setup; 0 cycles, 0 passed",
      "STATUS=faulted: download failed during the setup:  no reply; 0 cycles, 0 passed",
      "STOPPING=1\nSTATUS=faulted: download failed during the setup:  no reply; 0 cycles, 0 passed",
  };
  EXPECT_EQ(manager.got, expected);
}

TEST(ServiceStatus, ALineIsReadyWhenNoUnitIsInItsSetupAndOneWorks) {
  Manager manager;
  ServiceStatus status(3, manager.Send());
  for (std::size_t u = 0; u < 3; ++u) status.Changed(u, In(StationState::kSetup));
  status.Changed(1, In(StationState::kReady));
  // Unit 1 is ready, but unit 2 is still in its setup, which holds READY=1 back.
  status.Changed(0, In(StationState::kFaulted, 0, 0, "gone"));
  EXPECT_EQ(manager.got.back(), "STATUS=3 units: 1 setup, 1 ready, 1 faulted; 0 cycles, 0 passed");
  status.Changed(2, In(StationState::kRunning));
  EXPECT_EQ(manager.got.back(), "READY=1\nSTATUS=3 units: 1 ready, 1 running, 1 faulted; 0 cycles, 0 passed");
  status.Changed(2, In(StationState::kReady, 4, 3));
  status.Changed(1, In(StationState::kReady, 2, 2));
  // Counts add up each unit's latest totals: 4 + 2 cycles, 3 + 2 passed.
  EXPECT_EQ(manager.got.back(), "STATUS=3 units: 2 ready, 1 faulted; 6 cycles, 5 passed");
  EXPECT_EQ(std::count_if(manager.got.begin(), manager.got.end(),
                          [](const std::string& m) { return m.find("READY=1") != std::string::npos; }),
            1);

  // Every unit faulted: nothing works, nothing is ready.
  Manager second;
  ServiceStatus failing(2, second.Send());
  failing.Changed(0, In(StationState::kFaulted));
  failing.Changed(1, In(StationState::kFaulted));
  for (const std::string& m : second.got) EXPECT_EQ(m.find("READY"), std::string::npos) << m;
}

}  // namespace
}  // namespace ordevan::station
