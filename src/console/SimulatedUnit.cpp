/*
 * Starts one simulated unit for the process at the first call that succeeds; later calls return
 * the same port path and ignore their arguments.
 */
#include "console/SimulatedUnit.h"

#include <signal.h>

#include <memory>
#include <mutex>

#include "unitsim/UnitSim.h"

namespace ordevan {

const char* const kSimulatedUnitLimit = "";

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
    // A new thread inherits its creator's signal mask, so SIGINT and SIGTERM are blocked while
    // Start makes it and the caller's mask comes back afterwards.
    sigset_t stopSignals, before;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, &before);
    const bool started = candidate->Start();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!started) return {};
    // Kept only once it runs, so a failed call can be repeated.
    unit = std::move(candidate);
  }
  return unit->SlavePath();
}

}  // namespace ordevan
