// The production station in-process against the simulated unit, on a fake clock: which jobs a
// station takes, a download unless the unit's 16-bit sums are trusted, whole records
// of every cycle that began, and the ways a station stops.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/DeviceSelectionHandlers.h"
#include "cli/CliUi.h"
#include "console/Console.h"
#include "job/JobLoad.h"
#include "job/StepTable.h"
#include "operations/RunOperation.h"
#include "records/FileDigest.h"
#include "records/RecordFile.h"
#include "records/RecordJson.h"
#include "records/SocketYield.h"
#include "station/Station.h"
#include "support/FakeClock.h"
#include "support/LineCounter.h"
#include "support/TempDir.h"
#include "unitsim/Faults.h"
#include "unitsim/UnitSim.h"
#include "tests/job/SealFixture.h"

namespace ordevan {
namespace {

const std::string kDemoHex = std::string(ORDEVAN_SOURCE_DIR) + "/examples/demo.hex";

std::vector<job::Step> Steps(const std::vector<std::string>& tokens) {
  std::vector<job::Step> steps;
  std::string error;
  EXPECT_TRUE(job::ParseSteps(tokens, steps, error)) << error;
  return steps;
}

station::StationJob Job(const std::vector<std::string>& tokens) {
  station::StationJob job;
  std::string error;
  EXPECT_TRUE(station::MakeStationJob(Steps(tokens), job, error)) << error;
  return job;
}

const std::vector<std::string> kJob = {"connect", "device", "S3F94C8", "open", kDemoHex,
                                       "expect-checksum", "FE00", "download", "program", "verify",
                                       "disconnect"};

std::vector<nlohmann::json> Lines(const std::string& path) {
  std::vector<nlohmann::json> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

std::vector<nlohmann::json> Cycles(const std::string& path) {
  std::vector<nlohmann::json> cycles;
  for (const auto& line : Lines(path)) {
    if (line.value("record", "") == "cycle") cycles.push_back(line);
  }
  return cycles;
}

int Packets(const unitsim::UnitSim& sim, const std::string& keyword) {
  int n = 0;
  for (const auto& frame : sim.Received()) n += frame.kind == unitsim::FrameKind::kPacket && frame.keyword == keyword;
  return n;
}

// One station on its own console, against a unit that outlives it.
class Rig {
 public:
  Rig(unitsim::UnitSim& sim, const testing::TempDir& dir, const station::StationJob& job,
      std::optional<uint64_t> cycles, station::EventPublisher publish = {},
      bool reuseUnitBuffer = false, RecordSink* sink = nullptr,
      const std::function<void(station::StationOptions&)>& configure = {})
      : sim_(sim),
        clock_([this] { return PeerSilent(); }),
        quiet_(std::fopen("/dev/null", "w")),
        ui_(false, quiet_, quiet_) {
    ConsoleOptions co;
    co.ports = {sim.SlavePath()};
    co.programDirectory = dir.WithSeparator();
    console_ = std::make_unique<Console>(ui_, clock_, co);
    console_->Port().SetObserver(&line_);
    OnInitialUpdate(*console_);
    record_ = (dir.Path() / "cycles.jsonl").string();
    std::string why;
    recorder_ = ordevan::RecordFile::Open(record_, {}, why);
    EXPECT_TRUE(recorder_) << why;
    station::StationOptions so;
    so.unit = sim.SlavePath();
    so.who = {"bench 2", "ana", "L-17", std::nullopt, {}, {}, {}};
    so.cycles = cycles;
    so.reuseUnitBuffer = reuseUnitBuffer;
    if (configure) configure(so);
    station_ = std::make_unique<station::Station>(*console_, ui_, sink ? *sink : *recorder_, job,
                                                  so, std::move(publish));
  }
  ~Rig() {
    station_.reset();
    console_.reset();
    std::fclose(quiet_);
  }

  station::Station& St() { return *station_; }
  Console& Con() { return *console_; }
  const std::string& RecordFile() const { return record_; }

  // Set up, cycle, end, as the front end runs a station.
  bool RunAll() {
    if (station_->Connect() != Verdict::kOk || !station_->Prepare()) {
      station_->Finish();
      return false;
    }
    station_->Run();
    station_->Finish();
    return true;
  }

 private:
  bool PeerSilent() {
    if (!console_ || !console_->Port().IsRunning()) return true;
    if (!sim_.HungUp() && !sim_.Quiescent()) return false;
    return line_.Settled(console_->Port());
  }

  unitsim::UnitSim& sim_;
  testing::FakeClock clock_;
  testing::LineCounter line_;
  std::FILE* quiet_;
  cli::CliUi ui_;
  std::unique_ptr<Console> console_;
  std::string record_;
  std::unique_ptr<ordevan::RecordFile> recorder_;
  std::unique_ptr<station::Station> station_;
};

TEST(StationJob, SettingsAndFilesBelongToTheSetupOnly) {
  struct Case {
    std::vector<std::string> tokens;
    const char* error;  // a part of the usage error, or none
  };
  const Case cases[] = {
      {{"program", "device", "S3F94C8"}, "cycle holds socket operations"},
      {{"open", kDemoHex, "program", "open", kDemoHex}, "cycle holds socket operations"},
      {{"open", kDemoHex, "program", "vdd", "3.3"}, "cycle holds socket operations"},
      {{"open", kDemoHex, "program", "download"}, "cycle holds socket operations"},
      {{"open", kDemoHex, "program", "option", "verify", "on"}, "cycle holds socket operations"},
      {{"open", kDemoHex, "clear-count", "program"}, "does not run this step"},
      {{"open", kDemoHex, "disconnect", "program"}, "may only end with disconnect"},
      {{"connect", "open", kDemoHex, "download"}, "needs its cycle"},
      {{"connect", "device", "S3F94C8", "program"}, "opens its data file"},
      {{"open", kDemoHex, "program", "buffer-checksum", "verify", "disconnect"}, nullptr},
      {{"open-binary", kDemoHex, "program"}, nullptr},
      {{"open-binary", kDemoHex, "program", "open-binary", kDemoHex},
       "cycle holds socket operations"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tokens[c.tokens.size() - 1]);
    station::StationJob job;
    std::string error;
    const bool ok = station::MakeStationJob(Steps(c.tokens), job, error);
    EXPECT_EQ(ok, c.error == nullptr) << error;
    if (c.error) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
  // The station's own steps leave the setup; readings may follow the socket operations.
  const station::StationJob job = Job(kJob);
  ASSERT_EQ(job.setup.size(), 3u);
  EXPECT_EQ(job.setup[0].spec->name, "device");
  EXPECT_EQ(job.setup[2].spec->name, "expect-checksum");
  ASSERT_EQ(job.cycle.size(), 2u);
  EXPECT_EQ(job.cycle[1].spec->name, "verify");
}

// The unit's 16-bit sums cannot tell two images apart whose bytes are swapped: the setup
// downloads unless the operator chose to trust them.
TEST(Station, TheSetupDownloadsUnlessTheOperatorTrustsTheUnitsSixteenBitSums) {
  unitsim::UnitSim sim;
  ASSERT_TRUE(sim.Start());
  testing::TempDir dir;
  const station::StationJob job = Job(kJob);
  const auto run = [&](bool reuse) {
    sim.ClearRecord();
    Rig rig(sim, dir, job, 1, {}, reuse);
    EXPECT_TRUE(rig.RunAll());
    EXPECT_FALSE(rig.St().Faulted());
  };
  run(false);
  EXPECT_EQ(Packets(sim, "DOWNLOAD"), 1);
  const std::vector<uint8_t> image = sim.BufferBytes(0, 0x400);

  // Another image with the same sums, downloaded from elsewhere: the unit reports the range
  // and checksum of this one, and its Buffer Checksum answers as after this download.
  ASSERT_TRUE(sim.ChangeBufferKeepingSum(0x10));
  ASSERT_NE(sim.BufferBytes(0, 0x400), image);
  run(false);
  EXPECT_EQ(Packets(sim, "DOWNLOAD"), 1);
  EXPECT_EQ(sim.BufferBytes(0, 0x400), image);

  // Asked to trust the sums, the setup leaves the buffer as it is...
  run(true);
  EXPECT_EQ(Packets(sim, "DOWNLOAD"), 0);
  EXPECT_EQ(Packets(sim, "BUFCHKSUM"), 1);
  EXPECT_EQ(Packets(sim, "PROGRAM"), 1);
  // ... unless they answer otherwise.
  const std::vector<uint8_t> other(16, 0x5A);
  sim.WriteBuffer(0x100, other);
  run(true);
  EXPECT_EQ(Packets(sim, "DOWNLOAD"), 1);
  EXPECT_EQ(sim.BufferBytes(0, 0x400), image);

  // Every run went on counting: four cycles, numbered 1 to 4.
  const auto cycles = Cycles((dir.Path() / "cycles.jsonl").string());
  ASSERT_EQ(cycles.size(), 4u);
  for (std::size_t i = 0; i < cycles.size(); ++i) EXPECT_EQ(cycles[i]["cycle"], i + 1);
}

TEST(Station, EachCycleIsOneWholeRecordAndYieldCountsItOnce) {
  unitsim::Options options;
  std::string error;
  ASSERT_TRUE(unitsim::ParseFault("VERIFY:mask=0x24", options.faults, error)) << error;
  unitsim::UnitSim sim(options);
  ASSERT_TRUE(sim.Start());
  testing::TempDir dir;
  Rig rig(sim, dir, Job(kJob), 3);
  ASSERT_TRUE(rig.RunAll());
  EXPECT_EQ(rig.St().WorstCycle(), Verdict::kSocketFailed);
  EXPECT_EQ(rig.St().State(), station::StationState::kStopped);

  const auto cycles = Cycles(rig.RecordFile());
  ASSERT_EQ(cycles.size(), 3u);
  const auto sha256 = FileSha256(kDemoHex, error);
  ASSERT_TRUE(sha256) << error;
  uint32_t success = 0;
  for (std::size_t i = 0; i < cycles.size(); ++i) {
    const auto& c = cycles[i];
    SCOPED_TRACE(c.dump());
    EXPECT_EQ(c["schema"], 4);
    EXPECT_EQ(c["station"], "bench 2");
    EXPECT_EQ(c["operator"], "ana");
    EXPECT_EQ(c["lot"], "L-17");
    EXPECT_EQ(c["file_checksum"], "FE00");
    EXPECT_EQ(c["file_sha256"], *sha256);
    EXPECT_EQ(c["socket_ids"][0], "SOCKET1");
    // Each cycle starts where the one before ended; Program counts the eight parts.
    EXPECT_EQ(c["counters_before"]["success"], success);
    success += 8;
    EXPECT_EQ(c["counters_after"]["success"], success);
    ASSERT_EQ(c["steps"].size(), 2u);
    EXPECT_EQ(c["steps"][0]["step"], "program");
    EXPECT_EQ(c["steps"][1]["sockets"][2], "fail");
    EXPECT_EQ(c["outcome"], "socket-failed");
    EXPECT_EQ(c["sockets"], (nlohmann::json{"pass", "pass", "fail", "pass", "pass", "fail", "pass",
                                            "pass"}));
  }
  // The operation lines of a cycle name it, and yield counts the insertion once.
  int ofCycles = 0;
  for (const auto& line : Lines(rig.RecordFile())) ofCycles += line.contains("cycle") && line["record"] == "operation";
  EXPECT_EQ(ofCycles, 6);
  std::ifstream in(rig.RecordFile());
  YieldReport report;
  AddRecords(in, report);
  EXPECT_EQ(report.cycles, 3);
  EXPECT_EQ(report.records, 3);
  ASSERT_EQ(report.groups.size(), 1u);
  EXPECT_EQ(report.groups[0].sockets[2].fails, 3);
  EXPECT_EQ(report.groups[0].sockets[0].passes, 3);
}

TEST(Station, AStopBetweenCyclesBeginsNoneAndOneDuringACycleEndsAfterIt) {
  unitsim::UnitSim sim;
  ASSERT_TRUE(sim.Start());
  testing::TempDir dir;
  const station::StationJob job = Job(kJob);
  // Waiting for its trigger, the station ends without a cycle.
  {
    Rig idle(sim, dir, job, std::nullopt);
    ASSERT_EQ(idle.St().Connect(), Verdict::kOk);
    ASSERT_TRUE(idle.St().Prepare());
    std::thread stopper([&] {
      while (idle.St().State() != station::StationState::kReady) std::this_thread::yield();
      idle.St().RequestStop();
    });
    idle.St().Run();
    stopper.join();
    idle.St().Finish();
    EXPECT_EQ(idle.St().State(), station::StationState::kStopped);
  }
  EXPECT_TRUE(Cycles((dir.Path() / "cycles.jsonl").string()).empty());
  EXPECT_EQ(Packets(sim, "PROGRAM"), 0);

  // Asked to stop while its Program runs: the cycle goes on to its Verify, then the station
  // ends, and no start is taken meanwhile.
  station::Station* station = nullptr;
  std::vector<std::string> states;
  std::atomic<int> startsDuringCycle{0};
  Rig rig(sim, dir, job, std::nullopt, [&](const nlohmann::ordered_json& event) {
    if (event.contains("state")) states.push_back(event["state"]);
    if (event.value("step", "") == "program") {
      station->RequestStop();
      startsDuringCycle += station->RequestStart() == station::StartAnswer::kBusy;
    }
  });
  station = &rig.St();
  ASSERT_EQ(rig.St().Connect(), Verdict::kOk);
  ASSERT_TRUE(rig.St().Prepare());
  std::thread trigger([&] {
    while (rig.St().RequestStart() != station::StartAnswer::kStarted) std::this_thread::yield();
  });
  rig.St().Run();
  trigger.join();
  rig.St().Finish();
  EXPECT_EQ(startsDuringCycle, 1);
  EXPECT_EQ(Packets(sim, "PROGRAM"), 1);
  EXPECT_EQ(Packets(sim, "VERIFY"), 1);
  const auto cycles = Cycles(rig.RecordFile());
  ASSERT_EQ(cycles.size(), 1u);
  EXPECT_EQ(cycles[0]["outcome"], "ok");
  EXPECT_EQ(cycles[0]["steps"].size(), 2u);
  EXPECT_EQ(states, (std::vector<std::string>{"setup", "ready", "running", "stopping", "stopped"}));
}

// The digest in the records is of the bytes File Open converted and the unit was sent, not of
// whatever lies under the data file's name by the time the setup ends.
TEST(Station, ADataFileReplacedDuringTheSetupIsNotNamedWrongly) {
  unitsim::UnitSim sim;
  ASSERT_TRUE(sim.Start());
  testing::TempDir dir;
  const auto data = dir.Path() / "app.hex";
  std::filesystem::copy_file(kDemoHex, data);
  const station::StationJob job = Job({"connect", "device", "S3F94C8", "open", data.string(),
                                   "expect-checksum", "FE00", "program"});
  Rig rig(sim, dir, job, 1, [&](const nlohmann::ordered_json& event) {
    if (event.value("step", "") == "open") std::ofstream(data, std::ios::trunc) << "replaced\n";
  });
  ASSERT_TRUE(rig.RunAll());
  std::string error;
  const auto approved = FileSha256(kDemoHex, error);
  ASSERT_TRUE(approved) << error;
  const auto cycles = Cycles(rig.RecordFile());
  ASSERT_EQ(cycles.size(), 1u);
  EXPECT_EQ(cycles[0]["file_sha256"], *approved);
  EXPECT_EQ(cycles[0]["file_checksum"], "FE00");
}

// A reading in a cycle tells, but only the socket operations judge the sockets; counters the
// unit did not report after the cycle are unknown, never the ones from before.
TEST(Station, AReadingNeverJudgesASocketAndUnreadCountersStayUnknown) {
  struct Case {
    const char* name;
    const char* fault;  // for the unit, or none
    std::vector<std::string> cycle;
    bool countersAfterKnown;
  };
  const Case cases[] = {
      {"socket-counts after program", nullptr, {"program", "socket-counts"}, true},
      {"GETCOUNT unanswered", "GETCOUNT:silent", {"program", "verify"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unitsim::Options options;
    std::string error;
    if (c.fault) {
      ASSERT_TRUE(unitsim::ParseFault(c.fault, options.faults, error)) << error;
    }
    unitsim::UnitSim sim(options);
    ASSERT_TRUE(sim.Start());
    testing::TempDir dir;
    std::vector<std::string> tokens = {"connect", "device", "S3F94C8", "open", kDemoHex};
    tokens.insert(tokens.end(), c.cycle.begin(), c.cycle.end());
    Rig rig(sim, dir, Job(tokens), 1);
    ASSERT_TRUE(rig.RunAll());
    EXPECT_EQ(rig.St().WorstCycle(), Verdict::kOk);
    const auto cycles = Cycles(rig.RecordFile());
    ASSERT_EQ(cycles.size(), 1u);
    const auto& cycle = cycles[0];
    EXPECT_EQ(cycle["outcome"], "ok") << cycle.dump();
    EXPECT_EQ(cycle["sockets"], nlohmann::json(std::vector<std::string>(8, "pass")));
    EXPECT_EQ(cycle["counters_before"], (nlohmann::json{{"success", 0}, {"fail", 0}}));
    if (c.countersAfterKnown) {
      EXPECT_EQ(cycle["counters_after"], (nlohmann::json{{"success", 8}, {"fail", 0}}));
      const auto& reading = cycle["steps"][1];
      EXPECT_FALSE(reading.contains("sockets")) << cycle.dump();
      EXPECT_EQ(reading.value("readings", nlohmann::json()), nlohmann::json(std::vector<std::string>(8, "1")));
    } else {
      EXPECT_TRUE(cycle["counters_after"].is_null()) << cycle.dump();
    }
  }
}

TEST(Station, ARecordThatCannotBeWrittenStopsTheStationBeforeTheNextCycle) {
  struct Case {
    const char* name;
    // Earlier records, so that the cap below lies above the small files the station replaces
    // whole (the cycle number, the cycle's journal) and only the record file meets it.
    bool earlierRecords;
    int programs;  // PROGRAM packets sent
    const char* fault;
  };
  const Case cases[] = {
      {"the records of the cycle", true, 1, "the records of cycle 1 could not be written"},
      // Not even the note that the cycle began: it does not begin.
      {"the cycle's journal", false, 0, "nor could the cycle journal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unitsim::UnitSim sim;
    ASSERT_TRUE(sim.Start());
    testing::TempDir dir;
    if (c.earlierRecords) {
      std::ofstream earlier(dir.Path() / "cycles.jsonl");
      for (int i = 0; i < 64; ++i) {
        earlier << nlohmann::json{{"earlier", std::string(200, 'x')}}.dump() << "\n";
      }
    }
    Rig rig(sim, dir, Job(kJob), 3);
    ASSERT_EQ(rig.St().Connect(), Verdict::kOk);
    ASSERT_TRUE(rig.St().Prepare());
    // From here the disk takes no line of the size of a record: writes past the cap come back
    // short (this test's process alone).
    signal(SIGXFSZ, SIG_IGN);
    const auto size = std::filesystem::file_size(rig.RecordFile());
    const rlimit cap{rlim_t(size + 100), RLIM_INFINITY};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &cap), 0);
    rig.St().Run();
    const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &none);
    EXPECT_TRUE(rig.St().Faulted());
    EXPECT_NE(rig.St().StateObject()["detail"].get<std::string>().find(c.fault), std::string::npos)
        << rig.St().StateObject().dump();
    EXPECT_EQ(Packets(sim, "PROGRAM"), c.programs);
    // Nothing half-written: every line still reads, and none is of a cycle.
    EXPECT_EQ(std::filesystem::file_size(rig.RecordFile()), size);
    rig.St().Finish();
  }
}

TEST(Station, AProgramTheUnitDroppedOutOfIsRecordedAsInterruptedAndEndsTheStation) {
  unitsim::Options options;
  std::string error;
  ASSERT_TRUE(unitsim::ParseFault("PROGRAM:hangup-after=20", options.faults, error)) << error;
  options.behaviour.stageGapMs = 50;
  unitsim::UnitSim sim(options);
  ASSERT_TRUE(sim.Start());
  testing::TempDir dir;
  Rig rig(sim, dir, Job(kJob), 3);
  EXPECT_TRUE(rig.RunAll());
  EXPECT_TRUE(rig.St().Faulted());
  EXPECT_NE(rig.St().StateObject().dump().find("by hand"), std::string::npos);
  const auto cycles = Cycles(rig.RecordFile());
  ASSERT_EQ(cycles.size(), 1u);
  EXPECT_EQ(cycles[0]["outcome"], "interrupted");
  EXPECT_FALSE(cycles[0].contains("sockets"));
  EXPECT_EQ(cycles[0]["steps"].size(), 1u);  // no Verify after it
  EXPECT_EQ(Packets(sim, "PROGRAM"), 1);
}

// A sink that keeps the records it is given, as values.
class KeptRecords final : public RecordSink {
 public:
  bool Write(const Record& record) override {
    records.push_back(record);
    return true;
  }
  bool Flush() override { return true; }
  bool Healthy() const override { return true; }
  std::string LastError() const override { return {}; }
  std::string Where() const override { return "kept"; }

  template <typename R>
  std::vector<R> Of() const {
    std::vector<R> out;
    for (const Record& r : records) {
      if (const R* kept = std::get_if<R>(&r)) out.push_back(*kept);
    }
    return out;
  }
  std::vector<Record> records;
};

// The station hands its sink typed records, and its subscribers get those records, not a line
// read back.
TEST(Station, ASinkReceivesTypedRecordsAndTheSubscribersTheSame) {
  unitsim::Options options;
  std::string error;
  ASSERT_TRUE(unitsim::ParseFault("VERIFY:mask=0x81", options.faults, error)) << error;
  unitsim::UnitSim sim(options);
  ASSERT_TRUE(sim.Start());
  testing::TempDir dir;
  KeptRecords sink;
  std::vector<nlohmann::ordered_json> published;
  Rig rig(sim, dir, Job(kJob), 2,
          [&](const nlohmann::ordered_json& event) {
            if (event.value("record", "") == "cycle") published.push_back(event);
          },
          false, &sink);
  ASSERT_TRUE(rig.RunAll());

  const auto operations = sink.Of<OperationRecord>();
  ASSERT_EQ(operations.size(), 5u);  // the setup's download, then program and verify twice
  EXPECT_EQ(operations[0].operation, Operation::kDownload);
  EXPECT_FALSE(operations[0].head.who.cycle);
  for (std::size_t i = 1; i < operations.size(); ++i) {
    const OperationRecord& o = operations[i];
    EXPECT_EQ(o.operation, i % 2 ? Operation::kProgram : Operation::kVerify);
    EXPECT_EQ(o.head.who.cycle, (i + 1) / 2);
    EXPECT_EQ(o.head.who.station, "bench 2");
    ASSERT_TRUE(o.outcome.sockets);
    EXPECT_EQ(o.outcome.FailureMask(), SocketMask::FromBits(i % 2 ? 0x00 : 0x81));
  }
  const auto cycles = sink.Of<CycleRecord>();
  ASSERT_EQ(cycles.size(), 2u);
  ASSERT_EQ(published.size(), 2u);
  for (std::size_t i = 0; i < cycles.size(); ++i) {
    const CycleRecord& c = cycles[i];
    EXPECT_EQ(c.head.who.cycle, i + 1);
    EXPECT_EQ(c.head.who.lot, "L-17");
    EXPECT_EQ(c.outcome, Verdict::kSocketFailed);
    EXPECT_EQ(c.failed, SocketMask::FromBits(0x81));
    EXPECT_EQ(c.image.fileChecksum, "FE00");
    EXPECT_TRUE(c.unit.reported);
    ASSERT_EQ(c.steps.size(), 2u);
    EXPECT_EQ(c.steps[1].sockets, (SocketResults{Operation::kVerify, SocketMask::FromBits(0x81)}));
    // The event is the record's own object, with the unit it is about in front.
    nlohmann::ordered_json event = published[i];
    EXPECT_EQ(event["unit"], sim.SlavePath());
    event.erase("unit");
    EXPECT_EQ(event.dump(), RecordObject(c).dump());
  }
  EXPECT_FALSE(std::filesystem::exists(rig.RecordFile()) &&
               std::filesystem::file_size(rig.RecordFile()) > 0);

  // An operation that is no recorded one is refused: nothing is sent, nothing recorded.
  const std::size_t sent = sim.Received().size();
  const std::size_t kept = sink.records.size();
  const OperationOutcome dump = RunAndRecord(rig.Con(), Operation::kDump, &sink);
  EXPECT_EQ(dump.status, HandlerStatus::kUnsupported);
  EXPECT_EQ(dump.verdict, Verdict::kUsage);
  EXPECT_EQ(sim.Received().size(), sent);
  EXPECT_EQ(sink.records.size(), kept);
}

// One failure mask reaches the socket boxes, the operation's record, the cycle's record and the
// yield as the same bits.
TEST(Station, TheFailureMaskReachesTheBoxesTheRecordsAndTheYieldAsTheSameBits) {
  unitsim::UnitSim sim;
  ASSERT_TRUE(sim.Start());
  testing::TempDir dir;
  const station::StationJob job = Job({"connect", "device", "S3F94C8", "open", kDemoHex, "erase",
                                   "verify", "disconnect"});
  const uint8_t masks[] = {0x00, 0x05, 0x80, 0x5A, 0xFF, 0x01};
  std::array<int, 8> fails{};
  for (const uint8_t mask : masks) {
    SCOPED_TRACE(int(mask));
    sim.MutateFaults([mask](unitsim::Faults& f) { f.verifyMask = mask; });
    Rig rig(sim, dir, job, 1);
    ASSERT_EQ(rig.St().Connect(), Verdict::kOk);
    ASSERT_TRUE(rig.St().Prepare());
    rig.St().Run();
    const SocketTexts boxes = rig.Con().Form().socketTexts;
    rig.St().Finish();
    const auto lines = Lines(rig.RecordFile());
    ASSERT_GE(lines.size(), 3u);
    const nlohmann::json& verify = lines[lines.size() - 2];
    const nlohmann::json& cycle = lines.back();
    ASSERT_EQ(verify["operation"], "verify");
    ASSERT_EQ(cycle["record"], "cycle");
    for (int socket = 1; socket <= 8; ++socket) {
      const bool failed = (mask >> (socket - 1)) & 1;
      fails[std::size_t(socket - 1)] += failed;
      const std::size_t n = std::size_t(socket - 1);
      EXPECT_EQ(boxes[n], failed ? "Fail" : "Success") << socket;
      // The boxes keep the window's words; the records say those of every socket result.
      EXPECT_EQ(verify["sockets"][n], failed ? "fail" : "pass") << socket;
      EXPECT_EQ(cycle["steps"][0]["sockets"][n], "pass") << socket;
      EXPECT_EQ(cycle["sockets"][n], failed ? "fail" : "pass") << socket;
    }
  }
  std::ifstream in(dir.Path() / "cycles.jsonl");
  YieldReport report;
  AddRecords(in, report);
  EXPECT_EQ(report.cycles, long(std::size(masks)));
  ASSERT_EQ(report.groups.size(), 1u);
  for (std::size_t n = 0; n < 8; ++n) {
    EXPECT_EQ(report.groups[0].sockets[n].fails, fails[n]) << n + 1;
    EXPECT_EQ(report.groups[0].sockets[n].passes, long(std::size(masks)) - fails[n]) << n + 1;
  }
}

// A station that is still running when its sealed job's window ends starts no further cycle.
TEST(Station, ASealedJobWhoseTimeRunsOutStartsNoFurtherCycle) {
  unitsim::UnitSim sim;
  ASSERT_TRUE(sim.Start());
  testing::TempDir dir;
  const platform::Ed25519PrivateKey key = jobtest::NewKey();
  std::ofstream(dir.Path() / "plant.pub")
      << job::TrustedKeyFileText(key.PublicKey(), {"sealed-jobs"}, "");
  std::ifstream hexFile(kDemoHex, std::ios::binary);
  const jobtest::Bytes hex((std::istreambuf_iterator<char>(hexFile)), {});
  const std::string text = "connect\ndevice S3F94C8\nopen demo.hex\nprogram\n";
  job::SealRequest r;
  r.jobName = "line3.job";
  r.jobText = {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
  r.files = {{"demo.hex", hex}};
  r.consoleVersion = "1.22.0";
  r.sealedAt = jobtest::kNow - 60;
  r.notAfter = jobtest::kNow + 100;
  const jobtest::Bytes package = jobtest::Seal(r, key);
  std::ofstream(dir.Path() / "line3.ojob", std::ios::binary)
      .write(reinterpret_cast<const char*>(package.data()), std::streamsize(package.size()));
  job::JobLoadRules rules;
  rules.trustedKeyFolders = {dir.Path().string()};
  rules.now = jobtest::kNow;
  job::LoadedJob loaded;
  std::string error;
  ASSERT_TRUE(job::LoadJob((dir.Path() / "line3.ojob").string(), rules, loaded, error)) << error;
  // The window has ended when the second cycle would start.
  std::atomic<int> asked{0};
  Rig rig(sim, dir, Job(loaded.tokens), 5, {}, false, nullptr, [&](station::StationOptions& so) {
    so.sealed = loaded.sealed;
    so.wallClock = [&] { return ++asked > 2 ? jobtest::kNow + 101 : jobtest::kNow; };
  });
  EXPECT_TRUE(rig.RunAll());
  EXPECT_FALSE(rig.St().Faulted());
  EXPECT_TRUE(rig.St().LimitReached());
  EXPECT_EQ(Packets(sim, "PROGRAM"), 1);
  EXPECT_EQ(Cycles(rig.RecordFile()).size(), 1u);
}

}  // namespace
}  // namespace ordevan
