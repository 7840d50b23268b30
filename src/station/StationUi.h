#pragma once
// What a station shows, and to whom. The unit's console renders through it as through any
// seam; the station hands it each step's result, its changes of state and its cycles, and the
// front end renders them: as lines or JSON objects on its output, and as the objects the
// control interface's subscribers get.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "console/ConsoleUi.h"
#include "console/Progress.h"
#include "job/Session.h"
#include "link/CCommPort.h"
#include "job/Step.h"
#include "station/Json.h"

namespace ordevan::station {

class StationUi : public ConsoleUi, public job::JobOperator {
 public:
  // The step's object as the JSON output prints it, with the log lines and messages since the
  // last step.
  virtual Json StepObject(const job::Step& step, const job::StepResult& result) = 0;
  // The step's result lines, its socket lines and why it failed, when it did.
  virtual void PrintStepText(const job::Step& step, const job::StepResult& result) = 0;
  virtual Json ProgressObject(const ProgressEvent& event) = 0;
  // A line of the output; one object in JSON mode.
  virtual void PrintLine(const std::string& line) = 0;
  virtual void PrintJson(const std::string& object) = 0;
  // One line per distinct warning from the port's watch thread since the last call.
  virtual void ReportWatchWarnings() = 0;
  // The log lines since the last step, taken away.
  virtual std::vector<std::string> TakeStepLog() = 0;
  // The output could not be written.
  virtual bool OutputFailed() const = 0;
  // From now on the UI serves a station: its progress goes to `progress` (not to the output),
  // every step's log is kept for the step's object, and an output that fails sets `stop`.
  virtual void ServeStation(std::atomic<bool>* stop,
                            std::function<void(const ProgressEvent&)> progress) = 0;
  // Who is to see the unit's exchanges (--verbose); none by default.
  virtual ExchangeObserver* ExchangeWatcher() { return nullptr; }
};

}  // namespace ordevan::station
