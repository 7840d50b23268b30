#include "job/Cycle.h"

#include <chrono>

#include "access/Counters.h"
#include "console/Console.h"
#include "job/StepTable.h"
#include "records/ConsoleRecords.h"
#include "records/RecordJson.h"
#include "records/StationCycle.h"

namespace ordevan::job {

std::optional<UnitCounters> CountersNow(Console& console) {
  if (!console.Unit().connected || console.Port().HungUp()) return std::nullopt;
  const HandlerOutcome<Counters> read = ReadCounters(console);
  if (!read.Ok()) return std::nullopt;
  return UnitCounters{read.data.success, read.data.fail};
}

bool SplitCycle(const std::vector<Step>& steps, std::vector<Step>& setup, std::vector<Step>& cycle,
                std::string& error) {
  setup.clear();
  cycle.clear();
  bool inCycle = false;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    const StationPlace place = StationPlaceOf(step.spec->kind);
    const std::string where =
        "step " + std::to_string(i + 1) + " (" + std::string(step.spec->name) + ")";
    if (place == StationPlace::kEnd) {
      if (i + 1 == steps.size()) continue;  // the station disconnects when it ends
      error = where + ": a station's job may only end with disconnect";
      return false;
    }
    if (place == StationPlace::kCycle) {
      inCycle = true;
      cycle.push_back(step);
    } else if (inCycle) {
      if (place != StationPlace::kSetupOrCycle) {
        error = where + ": a station's cycle holds socket operations (program, verify, erase, "
                        "blank-check) and readings only; its image and settings are fixed once it "
                        "is set up";
        return false;
      }
      cycle.push_back(step);
    } else if (place == StationPlace::kSetup || place == StationPlace::kSetupOrCycle) {
      setup.push_back(step);
    } else if (place != StationPlace::kStationsOwn) {
      error = where + ": a station does not run this step; its job sets the unit up (device, vdd, "
                      "vpp, option, open, range, expect-checksum) and then names its cycle";
      return false;
    }
  }
  if (cycle.empty()) {
    error = "a station's job needs its cycle: program, verify, erase or blank-check";
    return false;
  }
  return true;
}

std::string CycleNoteLine(const CycleRecord& soFar, const std::string& step) {
  CycleRecord note = soFar;
  CycleStep running;
  running.name = step;
  running.verdict = Verdict::kInterrupted;
  running.detail = "the console ended during " + step + " (a crash, a kill or a power loss)";
  note.steps.push_back(running);
  note.countersAfter.reset();
  note.detail = "the console ended during " + step +
                " before the cycle's record was written: the outcome is unknown; check the parts "
                "in sockets 1 to 8 by hand";
  JudgeCycle(note, false);
  return RecordLine(note);
}

CycleRun RunCycle(Console& console, const std::vector<Step>& cycle, CycleRecord& record,
                  const CycleHooks& hooks) {
  Clock& clock = console.GetClock();
  const auto start = clock.Now();
  DescribeUnit(console, record);
  // The counters as last read: at the setup, by the last cycle's Program, or after a cycle
  // that failed. Asking again would cost each cycle an exchange; the counters after are always
  // read afresh, so parts the unit counted meanwhile by itself still show as a jump.
  if (console.Unit().connected) record.countersBefore = CountersOf(console);
  CycleRun run;
  bool ranEveryStep = true;
  bool exchanged = true;
  bool countedByProgram = false;
  for (std::size_t i = 0; i < cycle.size(); ++i) {
    const Step& step = cycle[i];
    const std::string name(step.spec->name);
    // A second stop signal: the operation in progress was the last.
    if (console.StopRequested()) {
      ranEveryStep = false;
      record.detail = "stopped at the next safe point, before " + name;
      break;
    }
    if (hooks.before) {
      if (std::optional<std::string> why = hooks.before(record, name)) {
        ranEveryStep = false;
        record.detail = std::move(*why);
        break;
      }
    }
    const StepResult r = hooks.run(step);
    CycleStep done;
    done.name = name;
    done.status = r.status;
    // Only a socket operation's results judge the sockets; a reading's eight values are kept
    // apart.
    if (r.operation) {
      done.sockets = r.operation->sockets;
    } else {
      done.readings = r.sockets;
    }
    done.checksum = r.checksum;
    done.detail = r.detail;
    done.verdict = r.operation ? r.operation->verdict : r.outcome;
    done.settingsRestored = r.settingsRestored;
    done.otherUnit = r.otherUnit;
    run.otherUnit = run.otherUnit || r.otherUnit;
    if (r.operation) {
      done.recoveredBy = r.operation->recoveredBy;
      done.durationMs = r.operation->durationMs;
      // Only Program reads the counters after itself.
      countedByProgram = countedByProgram || r.operation->countersRead;
    }
    record.steps.push_back(done);
    if (hooks.after) hooks.after();
    if (done.verdict != Verdict::kOk && done.verdict != Verdict::kSocketFailed) {
      exchanged = false;
      if (i + 1 < cycle.size()) {
        ranEveryStep = false;
        record.detail = name + " failed; the cycle ends there";
      }
      break;
    }
  }
  run.unitThere = console.Unit().connected && !console.Port().HungUp();
  // Program reads the counters after itself; otherwise, or when its GETCOUNT got no answer
  // (the form then still shows the counters from before), they are asked for, and stay
  // unknown when the unit does not answer.
  if (run.unitThere) {
    record.countersAfter = exchanged && countedByProgram ? std::optional(CountersOf(console))
                                                         : CountersNow(console);
  }
  DescribeUnit(console, record);
  JudgeCycle(record, ranEveryStep);
  record.durationMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now() - start).count();
  return run;
}

}  // namespace ordevan::job
