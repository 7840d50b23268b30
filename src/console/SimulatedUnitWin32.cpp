/*
 * Returns an empty path for any request and supplies the reason that follows the failure message.
 */
#include "console/SimulatedUnit.h"

namespace ordevan {

const char* const kSimulatedUnitLimit =
    ": it runs on a pseudo-terminal, which Windows does not have; give the COM port of a unit, "
    "or of ordevan-unitsim on another machine, with --ports";

std::string StartSimulatedUnit(const SimulatedUnitStart&) { return {}; }

}  // namespace ordevan
