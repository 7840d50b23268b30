#pragma once
// One cycle of a job, one insertion of eight parts: its socket operations and readings in the
// job's order, each through the step table's run function, gathered into the cycle's record and
// judged. The station and the window's production mode both run their cycles through it; what
// each adds around it (the journal, the events, the cycle's number) stays theirs.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "job/Step.h"
#include "records/Records.h"

namespace ordevan {
class Console;
}

namespace ordevan::job {

// A job split as a station runs it: its steps up to the first socket operation set the unit up
// (the station's own among them left out), from there on they are the cycle. False with
// `error` when the job cannot be run so (nothing is sent).
bool SplitCycle(const std::vector<Step>& steps, std::vector<Step>& setup, std::vector<Step>& cycle,
                std::string& error);

// The unit's counters asked for now (GETCOUNT); nothing when it is gone or does not answer.
std::optional<UnitCounters> CountersNow(Console& console);

struct CycleHooks {
  // Runs one step (a station adds its events and its terminal lines).
  std::function<StepResult(const Step&)> run;
  // Before each step: an empty answer lets it run, otherwise the cycle ends before it, for
  // the reason given. None: every step runs.
  std::function<std::optional<std::string>(const CycleRecord& soFar, const std::string& step)>
      before;
  // After each step.
  std::function<void()> after;
};

struct CycleRun {
  bool otherUnit = false;  // a step found another unit when it found the unit again
  bool unitThere = false;  // connected, not hung up, when the cycle ended
};

// The record a cycle has if the console ends during `step` (a crash, a kill, a power loss):
// what it did so far, that step interrupted, its outcome unknown. One JSON line, for its journal.
std::string CycleNoteLine(const CycleRecord& soFar, const std::string& step);

// Runs `cycle` into `record` (its head already set): the counters before it as last read, each
// step's outcome, the counters after it, the unit and the image as they are then, the verdict
// (JudgeCycle, the sockets of record.empty kept out of it) and the time it took. A step that
// fails without a result per socket ends the cycle.
CycleRun RunCycle(Console& console, const std::vector<Step>& cycle, CycleRecord& record,
                  const CycleHooks& hooks);

}  // namespace ordevan::job
