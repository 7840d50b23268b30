#pragma once
// What a station or a line tells the service manager that started it (systemd, Type=notify):
// READY=1 once the setup is done, STATUS= on every change of a unit's state, STOPPING=1 once
// when it begins to end. Under no service manager the messages go nowhere.
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "station/Station.h"

namespace ordevan::station {

class ServiceStatus {
 public:
  using Send = std::function<void(const std::string& message)>;
  // One entry per unit of the line (one for a station); `send` defaults to the manager's socket.
  explicit ServiceStatus(std::size_t units, Send send = {});

  // From any unit's thread.
  void Changed(std::size_t unit, const StationChange& change);
  // A stop was asked for, or every unit has ended its run.
  void Stopping();

  // "ready; 3 cycles, 3 passed" for a station; "2 units: 1 ready, 1 running; 5 cycles, 5 passed"
  // for a line.
  std::string Status() const;

 private:
  std::string StatusLocked() const;

  Send send_;
  mutable std::mutex mutex_;  // everything below; the messages go out in the order of changes
  std::vector<StationChange> units_;
  bool ready_ = false;
  bool stopping_ = false;
};

}  // namespace ordevan::station
