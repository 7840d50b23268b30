// The headless front end and the records judge an operation by its outcome, never by what the
// operator's view made of it: with every closing line and socket word worded otherwise, each
// step and each record still comes out as before.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/DeviceSelectionHandlers.h"
#include "cli/CliUi.h"
#include "console/Console.h"
#include "console/OperatorView.h"
#include "job/JobSettings.h"
#include "job/Session.h"
#include "job/StepTable.h"
#include "records/RecordFile.h"
#include "session/Connection.h"
#include "station/Recovery.h"
#include "support/FakeClock.h"
#include "support/LineCounter.h"
#include "support/TempDir.h"
#include "unitsim/Faults.h"
#include "unitsim/UnitSim.h"

namespace ordevan {
namespace {

// Another wording of everything that closes an operation or names a socket.
class Reworded final : public OperatorView {
 public:
  // Lines not listed here go to the base class, so six closings change and the rest of the log
  // keeps its standard wording. None of the six replacements contains "Success!!" or "complete!!",
  // which the test searches the log for.
  std::string_view Text(LogLine line) const override {
    switch (line) {
      case LogLine::kSuccess: return "download went through";
      case LogLine::kFail: return "that did not work";
      case LogLine::kComplete: return "program finished";
      case LogLine::kCompleteAndBreak: return "finished";
      case LogLine::kStageFail: return "no good";
      case LogLine::kConnected: return "unit here";
      default: return OperatorView::Text(line);
    }
  }
  // The switch has no default, so a compiler that warns about unhandled enumerators points here
  // when a word is added. A value outside the enumerators gets an empty view.
  std::string_view Text(SocketWord word) const override {
    switch (word) {
      case SocketWord::kSuccess: return "PASS";
      case SocketWord::kFail: return "BAD";
      case SocketWord::kDone: return "CLEAN";
      case SocketWord::kBlankCheck: return "checking";
    }
    return {};
  }
  // The number is left out of the text, so a step that read its checksum back from the line would
  // find no digits. FE00 in results[4] must reach the step another way.
  std::string ChecksumLine(uint16_t) const override { return "a checksum came"; }
  std::string FirmwareVersionLine(uint16_t) const override { return "some firmware"; }
};

struct JobRun {
  std::vector<job::StepResult> results;
  std::vector<nlohmann::json> records;
  std::string log;
};

// The steps of a job, in one process, against a simulated unit whose Verify fails socket 8.
JobRun RunJob(const OperatorView* view) {
  unitsim::Options options;
  std::string error;
  // Bit 7 of the mask stands for socket 8: 0x80 is 1 << 7, which the test meets again as index 7
  // of the socket lists.
  EXPECT_TRUE(unitsim::ParseFault("VERIFY:mask=0x80", options.faults, error)) << error;
  unitsim::UnitSim sim(options);
  EXPECT_TRUE(sim.Start());
  testing::TempDir dir;
  Console* console = nullptr;
  testing::LineCounter line;
  // The clock is built before the console and outlives it, so it reaches the console through a
  // pointer that is null outside the console's life. With no console or a stopped port there is
  // nothing to wait for; otherwise both the simulated unit and the line counter must have come to
  // rest.
  testing::FakeClock clock([&] {
    if (!console || !console->Port().IsRunning()) return true;
    return sim.Quiescent() && line.Settled(console->Port());
  });
  ConsoleOptions co;
  co.ports = {sim.SlavePath()};
  co.programDirectory = dir.WithSeparator();
  std::FILE* quiet = std::fopen("/dev/null", "w");
  cli::CliUi ui(false, quiet, quiet);
  JobRun run;
  {
    Console c(ui, clock, co);
    c.Port().SetObserver(&line);
    console = &c;
    // The view must be in place before OnInitialUpdate and the first step, or their lines would
    // still be worded the standard way.
    if (view) c.SetView(*view);
    OnInitialUpdate(c);
    const std::string records = (dir.Path() / "records.jsonl").string();
    std::string why;
    auto recorder = RecordFile::Open(records, {}, why);
    EXPECT_TRUE(recorder) << why;

    // Nine tokens make seven steps, since device and open take an argument each. Index 4 of the
    // results is therefore buffer-checksum and index 6 verify.
    std::vector<std::string> tokens = {"connect", "device", "S3F94C8", "open",
                                       std::string(ORDEVAN_SOURCE_DIR) + "/examples/demo.hex",
                                       "download", "buffer-checksum", "program", "verify"};
    std::vector<job::Step> steps;
    EXPECT_TRUE(job::ParseSteps(tokens, steps, why)) << why;
    station::Recovery recovery(false);
    job::Session session(c);
    session.op = &ui;
    session.operations = &recovery;
    session.recorder = recorder.get();
    session.expected = job::SettingsOfJob(steps);
    for (const job::Step& step : steps) run.results.push_back(job::RunStep(session, step));
    run.log = c.Form().logText;
    // The recorder is destroyed before its file is read back. The session still holds the raw
    // pointer, so no step may run after this.
    recorder.reset();
    std::ifstream in(records);
    for (std::string line; std::getline(in, line);) run.records.push_back(nlohmann::json::parse(line));
    OnUsbDisconnect(c);
    // Cleared before the console is destroyed at the end of the block, because the clock's
    // function still refers to this pointer.
    console = nullptr;
  }
  std::fclose(quiet);
  return run;
}

TEST(RenderingIndependence, StepsAndRecordsJudgeTheOutcomeNotItsWording) {
  const JobRun standard = RunJob(nullptr);
  const Reworded reworded;
  const JobRun other = RunJob(&reworded);

  // The other wording was shown, and none of the standard closing lines.
  EXPECT_NE(other.log.find("download went through"), std::string::npos) << other.log;
  EXPECT_NE(other.log.find("program finished"), std::string::npos);
  EXPECT_EQ(other.log.find("Success!!"), std::string::npos);
  EXPECT_EQ(other.log.find("complete!!"), std::string::npos);
  EXPECT_NE(standard.log.find("Success!!"), std::string::npos);

  // These sizes are asserted because the loop below indexes expected[], which has seven entries.
  ASSERT_EQ(standard.results.size(), 7u);
  ASSERT_EQ(other.results.size(), standard.results.size());
  const Verdict expected[] = {Verdict::kOk, Verdict::kOk, Verdict::kOk, Verdict::kOk,
                              Verdict::kOk, Verdict::kOk, Verdict::kSocketFailed};
  for (std::size_t i = 0; i < other.results.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(standard.results[i].outcome, expected[i]) << standard.results[i].detail;
    EXPECT_EQ(other.results[i].outcome, expected[i]) << other.results[i].detail;
    EXPECT_EQ(other.results[i].checksum, standard.results[i].checksum);
    EXPECT_EQ(other.results[i].sockets, standard.results[i].sockets);
  }
  ASSERT_TRUE(other.results[4].checksum);
  EXPECT_EQ(*other.results[4].checksum, "FE00");
  ASSERT_TRUE(other.results[6].sockets);
  // The result keeps its own words, Success and Fail, although the reworded view answers PASS and
  // BAD for the same outcomes.
  EXPECT_EQ((*other.results[6].sockets)[0], "Success");
  EXPECT_EQ((*other.results[6].sockets)[7], "Fail");

  // The records hold the same operations, outcomes and socket words.
  ASSERT_EQ(other.records.size(), 3u);
  ASSERT_EQ(standard.records.size(), other.records.size());
  for (std::size_t i = 0; i < other.records.size(); ++i) {
    // A field missing from both records reads as null on both sides and compares equal, so a
    // record without sockets needs no case of its own.
    for (const char* field : {"operation", "outcome", "status", "sockets"}) {
      EXPECT_EQ(other.records[i].value(field, nlohmann::json()),
                standard.records[i].value(field, nlohmann::json()))
          << field << " of record " << i;
    }
  }
  EXPECT_EQ(other.records[2]["outcome"], "socket-failed");
  EXPECT_EQ(other.records[2]["sockets"][7], "fail");
}

}  // namespace
}  // namespace ordevan
