// A step's kind alone says where it runs. A row the step table does not hold, given a kind,
// goes where that kind goes in a station's job and in a dry run: there is no list of step
// names anywhere to add a new step to.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "job/DryRun.h"
#include "job/StepTable.h"
#include "station/Station.h"
#include "support/MemoryUi.h"

namespace ordevan::jobtest {
namespace {

using job::StepKind;

const std::string kDemoHex = std::string(ORDEVAN_SOURCE_DIR) + "/examples/demo.hex";

// A new step of `kind` that counts its runs.
job::StepSpec ProbeRow(StepKind kind, int& runs) {
  return {"probe", kind, 0, "probe", "a step the table does not hold", {},
          [&runs](job::Session&, const job::Args&) {
            ++runs;
            job::StepResult r;
            r.lines = {"probed"};
            return r;
          }};
}

// The steps of `tokens`, with the probe put in at `at`.
std::vector<job::Step> WithProbe(const std::vector<std::string>& tokens, std::size_t at,
                                 const job::StepSpec& probe) {
  std::vector<job::Step> steps;
  std::string error;
  EXPECT_TRUE(job::ParseSteps(tokens, steps, error)) << error;
  steps.insert(steps.begin() + long(at), job::Step{&probe, {}});
  return steps;
}

// Where a station puts the probe: "setup", "cycle", "own" (the station runs its own steps
// itself) or "refused".
std::string StationPlace(const std::vector<job::Step>& steps, const job::StepSpec& probe) {
  station::StationJob job;
  std::string error;
  if (!station::MakeStationJob(steps, job, error)) return "refused";
  const auto holds = [&](const std::vector<job::Step>& part) {
    return std::any_of(part.begin(), part.end(), [&](const job::Step& s) { return s.spec == &probe; });
  };
  if (holds(job.setup)) return "setup";
  if (holds(job.cycle)) return "cycle";
  return "own";
}

class Plan final : public job::DryRunReport {
 public:
  void Began() override {}
  void Planned(std::size_t, const job::Step& step, const std::string& said) override {
    if (step.spec->name == "probe") probe = said;
  }
  std::optional<std::string> probe;
};

TEST(StepKind, ANewStepRunsWhereItsKindRuns) {
  struct Case {
    StepKind kind;
    const char* inSetup;  // the probe between the data file and the first socket operation
    const char* inCycle;  // the probe after it
    const char* dryRun;   // what the dry run says of it
    int dryRuns;          // how often the dry run ran it
  };
  const Case cases[] = {
      {StepKind::kSetting, "setup", "refused", "probed", 1},
      {StepKind::kReading, "setup", "cycle", "would run on the unit", 0},
      {StepKind::kSocketOperation, "cycle", "cycle", "would run on the unit", 0},
      {StepKind::kIdentity, "own", "refused", "would run on the unit", 0},
      {StepKind::kMaintenance, "refused", "refused", "would run on the unit", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    int runs = 0;
    const job::StepSpec probe = ProbeRow(c.kind, runs);
    EXPECT_EQ(StationPlace(WithProbe({"open", kDemoHex, "program"}, 1, probe), probe), c.inSetup);
    EXPECT_EQ(StationPlace(WithProbe({"open", kDemoHex, "program"}, 2, probe), probe), c.inCycle);
    EXPECT_EQ(runs, 0);  // deciding where it goes runs nothing

    MemoryUi ui;
    Plan plan;
    const auto refused = job::DryRun(WithProbe({"open", kDemoHex}, 1, probe), {}, ui, plan);
    EXPECT_FALSE(refused) << *refused;
    EXPECT_EQ(plan.probe, c.dryRun);
    EXPECT_EQ(runs, c.dryRuns);
  }
}

}  // namespace
}  // namespace ordevan::jobtest
