#include "console/SimulatedUnit.h"

#include <memory>
#include <mutex>

#include "unitsim/UnitSim.h"

namespace ordevan {

std::string StartSimulatedUnit() {
  static std::mutex mutex;
  static std::unique_ptr<unitsim::UnitSim> unit;
  std::lock_guard<std::mutex> lock(mutex);
  if (!unit) {
    auto candidate = std::make_unique<unitsim::UnitSim>();
    if (!candidate->Start()) return {};
    unit = std::move(candidate);
  }
  return unit->SlavePath();
}

}  // namespace ordevan
