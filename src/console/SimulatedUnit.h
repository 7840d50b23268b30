#pragma once
// The built-in simulated unit behind --simulate: a pseudo-terminal that answers like the unit,
// alive until the process ends.
#include <string>

namespace ordevan {

// Starts the simulated unit once and returns its port path; empty when it cannot start.
std::string StartSimulatedUnit();

}  // namespace ordevan
