#pragma once
// Download and the socket operations as a production run has them, for the headless steps and
// the station alike: each is recorded; a Download remembers the unit's Buffer Checksum after it
// completed, for expect-unit and for finding out later whether the unit's buffer still holds
// it; and a unit that disappears meanwhile is handled by the recovery rules: with reconnect, it
// is found again (for a station, by its sockets' ids), gets back the settings it held, gets the
// image again unless its buffer provably still holds it, and the operation is repeated once;
// a Program is never sent twice for the same parts: they are verified instead, or recorded as
// interrupted for the operator to check by hand.
#include <array>
#include <optional>
#include <string>

#include "job/Session.h"

namespace ordevan::station {

class Recovery final : public job::OperationRunner {
 public:
  explicit Recovery(bool reconnect) : reconnect_(reconnect) {}

  job::StepResult Run(job::Session& s, Operation operation) override;

  // The sockets' ids read when a station was set up: a unit found again with other ids is
  // another unit.
  void SetUpWith(const std::array<std::string, 8>& socketIds) { setupSocketIds_ = socketIds; }
  // Scans after the unit disappeared, one second apart, before the run gives up.
  void SetReconnectScans(int scans) { reconnectScans_ = scans; }

 private:
  bool reconnect_;
  int reconnectScans_ = 30;
  std::optional<std::array<std::string, 8>> setupSocketIds_;
};

}  // namespace ordevan::station
