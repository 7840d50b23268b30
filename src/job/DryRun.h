#pragma once
// A dry run: a job checked without opening a port. The steps that set the job up run for real,
// on a console of the dry run's own in a temporary program directory removed afterwards; the
// steps that would talk to the unit are planned, with what Download would send.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "job/Step.h"

namespace ordevan {
class ConsoleUi;
}

namespace ordevan::job {

struct SealedRun;

struct DryRunRequest {
  std::vector<std::string> ports;  // what connect would scan
  bool simulate = false;           // --simulate would start a simulated unit and scan it first
  const SealedRun* sealed = nullptr;  // a sealed job's package
  std::string standardInputCopy;   // as Session's: the data file a step names "-"
};

// Where the plan goes, step by step, as it is made.
class DryRunReport {
 public:
  virtual ~DryRunReport() = default;
  // The dry run's console stands: the steps follow.
  virtual void Began() = 0;
  // Step `index` (from 0) holds; `said` is what it did, or what it would do (empty: nothing to
  // say).
  virtual void Planned(std::size_t index, const Step& step, const std::string& said) = 0;
};

// Nothing when every step holds; else why not, naming the step ("step 3: open a.hex: ..."),
// and nothing after it is planned. The dry run's console renders through `ui`.
std::optional<std::string> DryRun(const std::vector<Step>& steps, const DryRunRequest& request,
                                  ConsoleUi& ui, DryRunReport& report);

// "the simulated unit, then /dev/ttyACM0 /dev/ttyACM1", or "no port".
std::string PortsToScan(const DryRunRequest& request);

}  // namespace ordevan::job
