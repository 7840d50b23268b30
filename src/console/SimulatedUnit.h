#pragma once
// The built-in simulated unit behind --simulate: a pseudo-terminal that answers like the unit,
// alive until the process ends.
#include <cstdint>
#include <string>
#include <vector>

namespace ordevan {

// What the simulated unit holds when it starts; other firmware or no FPGA code rehearse the
// upgrade and the FPGA download at connect.
struct SimulatedUnitStart {
  uint16_t firmwareVersion = 0x0122;
  bool fpgaPresent = true;
  // Faults in the simulator's syntax ("VERIFY:mask=0x24"), for pictures and rehearsals.
  std::vector<std::string> faults;
};

// Starts the simulated unit once and returns its port path; empty when it cannot start or a
// fault is not understood. Its thread keeps the stop signals blocked: they are the run's.
std::string StartSimulatedUnit(const SimulatedUnitStart& start = {});

// Why it never starts on this system, to follow "could not start"; empty where it can.
extern const char* const kSimulatedUnitLimit;

}  // namespace ordevan
