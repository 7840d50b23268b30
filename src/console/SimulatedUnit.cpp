#include "console/SimulatedUnit.h"

#include <memory>
#include <mutex>

#include "unitsim/UnitSim.h"

namespace ordevan {

std::string StartSimulatedUnit(const SimulatedUnitStart& start) {
  static std::mutex mutex;
  static std::unique_ptr<unitsim::UnitSim> unit;
  std::lock_guard<std::mutex> lock(mutex);
  if (!unit) {
    unitsim::Options options;
    options.state.firmwareVersion = start.firmwareVersion;
    options.state.fpgaPresent = start.fpgaPresent ? 1 : 0;
    for (const std::string& fault : start.faults) {
      std::string error;
      if (!unitsim::ParseFault(fault, options.faults, error)) return {};
    }
    auto candidate = std::make_unique<unitsim::UnitSim>(options);
    if (!candidate->Start()) return {};
    unit = std::move(candidate);
  }
  return unit->SlavePath();
}

}  // namespace ordevan
