// A station's records: the verdict of a cycle from its steps, its record line, cycle numbers
// that go on across restarts, the data file's SHA-256, and socket yield that counts one
// insertion once while it still reads the lines of earlier versions.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "records/CycleCounter.h"
#include "records/CycleJournal.h"
#include "records/FileDigest.h"
#include "records/RecordJson.h"
#include "records/SocketYield.h"
#include "records/StationCycle.h"
#include "support/TempDir.h"

namespace ordevan {
namespace {

// Each test builds its input by hand, runs it through the record code and checks what comes out.
// Steps made with Step and Results go into a CycleRecord, JudgeCycle derives the outcome and the
// failed sockets from them, and RecordLine turns the judged record into JSON that the test parses
// back. The yield tests go the other way: JSON lines are joined into one text that AddRecords
// reads into a YieldReport. The counter, journal and digest tests work on real files in a
// temporary directory and also damage or remove them. Patterns such as "PPFPPPPP" stand for
// sockets 1 to 8 from left to right.
SocketTexts Words(const std::string& pattern, const char* pass = "Success") {
  SocketTexts t;
  for (std::size_t n = 0; n < t.size(); ++n) t[n] = pattern[n] == 'F' ? "Fail" : pass;
  return t;
}

// The results of an operation: P/F per socket.
SocketResults Results(Operation operation, const std::string& pattern) {
  // The mask counts sockets from 1 and the pattern from 0, so "PPFPPPPP" gives a mask holding only
  // socket 3. With returns the changed mask, which is why it is assigned back. The pattern must
  // have eight characters.
  SocketMask failed;
  for (int socket = 1; socket <= 8; ++socket) {
    if (pattern[std::size_t(socket - 1)] == 'F') failed = failed.With(socket);
  }
  return {operation, failed};
}

// Passing {} for the sockets makes a step that reported no results, which is not the same as a
// step whose eight sockets all passed. The handler status keeps its default unless the test sets
// it afterwards.
CycleStep Step(const char* name, Verdict verdict, std::optional<SocketResults> sockets) {
  CycleStep s;
  s.name = name;
  s.verdict = verdict;
  s.sockets = std::move(sockets);
  return s;
}

TEST(StationCycle, ASocketPassesTheCycleOnlyWhenItPassedEveryStep) {
  struct Case {
    const char* what;
    std::vector<CycleStep> steps;
    // Handed to JudgeCycle as it stands: the steps alone can't show that a later one was never
    // reached. With false, even a Program that passed on all sockets ends as kFailed without
    // socket results.
    bool ranEveryStep;
    Verdict outcome;
    const char* passed;  // P/F per socket, or nothing when the cycle has no socket results
  };
  // Failures are joined over the steps: socket 3 failing in program and socket 6 in verify give
  // "PPFPPFPP". One step without results takes the socket results from the whole cycle, even when
  // an earlier step had eight passes.
  const Case cases[] = {
      {"program and verify pass",
       {Step("program", Verdict::kOk, Results(Operation::kProgram, "PPPPPPPP")),
        Step("verify", Verdict::kOk, Results(Operation::kVerify, "PPPPPPPP"))},
       true, Verdict::kOk, "PPPPPPPP"},
      {"sockets failing in different steps add up",
       {Step("program", Verdict::kSocketFailed, Results(Operation::kProgram, "PPFPPPPP")),
        Step("verify", Verdict::kSocketFailed, Results(Operation::kVerify, "PPPPPFPP"))},
       true, Verdict::kSocketFailed, "PPFPPFPP"},
      {"erase's word counts as a pass",
       {Step("erase", Verdict::kOk, Results(Operation::kErase, "PPPPPPPP")),
        Step("blank-check", Verdict::kSocketFailed, Results(Operation::kBlankCheck, "FPPPPPPP"))},
       true, Verdict::kSocketFailed, "FPPPPPPP"},
      {"a step without results fails the cycle",
       {Step("program", Verdict::kOk, Results(Operation::kProgram, "PPPPPPPP")),
        Step("verify", Verdict::kFailed, {})},
       true, Verdict::kFailed, nullptr},
      {"a Program the unit dropped out of",
       {Step("program", Verdict::kInterrupted, {})}, true, Verdict::kInterrupted, nullptr},
      {"a cycle stopped before its last step",
       {Step("program", Verdict::kOk, Results(Operation::kProgram, "PPPPPPPP"))}, false,
       Verdict::kFailed, nullptr},
      {"a reading alone gives no socket results",
       {Step("buffer-checksum", Verdict::kOk, {})}, true, Verdict::kFailed, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CycleRecord record;
    record.steps = c.steps;
    JudgeCycle(record, c.ranEveryStep);
    EXPECT_EQ(record.outcome, c.outcome);
    // An ASSERT, because the loop below dereferences record.failed and must not do so when it is
    // empty.
    ASSERT_EQ(record.failed.has_value(), c.passed != nullptr);
    if (!c.passed) continue;
    for (int socket = 1; socket <= 8; ++socket) {
      EXPECT_EQ(!record.failed->Has(socket), c.passed[socket - 1] == 'P') << socket;
    }
  }
}

TEST(StationCycle, TheRecordLineCarriesTheStationTheImageAndEveryStep) {
  CycleRecord c;
  // The fields are filled by position: station, operator, lot and cycle number, as the checks on
  // the parsed line show. A change in their order would put values under the wrong keys.
  c.head.who = {"line 3", "ana", "L-2024-17", 41, {}, {}, {}};
  c.head.time = "2024-05-06T12:00:00Z";
  c.head.port = "/dev/ttyACM0";
  c.unit.reported = true;
  c.unit.unit.partName = "S3F94C8";
  c.image.fileChecksum = "FE00";
  c.image.fileSha256 = std::string(64, 'a');
  c.socketIds = Words("PPPPPPPP", "ID");
  // The counts fit the step below: seven passes take success from 10 to 17, and the one failure
  // takes fail from 2 to 3.
  c.countersBefore = UnitCounters{10, 2};
  c.countersAfter = UnitCounters{17, 3};
  c.steps = {Step("program", Verdict::kSocketFailed, Results(Operation::kProgram, "PPPFPPPP"))};
  c.steps[0].status = HandlerStatus::kSocketsFailed;
  // Must come before RecordLine, since the line's outcome and its cycle-wide sockets are what
  // JudgeCycle works out from the steps.
  JudgeCycle(c, true);
  const nlohmann::json r = nlohmann::json::parse(RecordLine(c));
  EXPECT_EQ(r["schema"], 4);
  EXPECT_EQ(r["record"], "cycle");
  EXPECT_EQ(r["station"], "line 3");
  EXPECT_EQ(r["operator"], "ana");
  EXPECT_EQ(r["lot"], "L-2024-17");
  EXPECT_EQ(r["cycle"], 41);
  EXPECT_EQ(r["file_checksum"], "FE00");
  EXPECT_EQ(r["file_sha256"], std::string(64, 'a'));
  EXPECT_EQ(r["socket_ids"][7], "ID");
  EXPECT_EQ(r["counters_before"], (nlohmann::json{{"success", 10}, {"fail", 2}}));
  EXPECT_EQ(r["counters_after"], (nlohmann::json{{"success", 17}, {"fail", 3}}));
  EXPECT_EQ(r["steps"][0]["step"], "program");
  EXPECT_EQ(r["steps"][0]["status"], "sockets-failed");
  EXPECT_EQ(r["steps"][0]["sockets"][3], "fail");
  EXPECT_EQ(r["outcome"], "socket-failed");
  EXPECT_EQ(r["sockets"], (nlohmann::json{"pass", "pass", "pass", "fail", "pass", "pass", "pass",
                                          "pass"}));
  // What is not known stays empty rather than made up.
  c.countersAfter.reset();
  c.socketIds.reset();
  // The object is const, so operator[] can't add a missing key: both keys have to stay in the
  // line, with null as their value.
  const nlohmann::json unknown = nlohmann::json::parse(RecordLine(c));
  EXPECT_TRUE(unknown["counters_after"].is_null());
  EXPECT_TRUE(unknown["socket_ids"].is_null());
}

TEST(CycleCounter, NumbersGoOnAcrossRestartsAndADamagedFileStopsThem) {
  testing::TempDir dir;
  std::string error;
  {
    // The block ends this counter's life before the next one is made on the same directory, so the
    // 3 below can only come from what was stored. Last gives 0 when nothing has been counted and
    // uses up no number: Next still starts at 1.
    CycleCounter counter(dir.WithSeparator());
    EXPECT_EQ(counter.Last(error), 0u);
    EXPECT_EQ(counter.Next(error), 1u) << error;
    EXPECT_EQ(counter.Next(error), 2u) << error;
  }
  CycleCounter restarted(dir.WithSeparator());
  EXPECT_EQ(restarted.Next(error), 3u) << error;
  // A file that exists but is empty counts as damaged, unlike a missing one, which starts the
  // count at 1. Starting over here would give out numbers already used.
  for (const char* damage : {"", "{\"last_cycle\":-1}", "{\"last\":3}", "not json"}) {
    // The temporary stream closes at the end of the statement, so the text is on disk before Next
    // runs. The same counter object is asked each time, so it has to look at the file again and
    // not rely on the 3 it gave out.
    std::ofstream(restarted.Path(), std::ios::trunc) << damage;
    error.clear();
    EXPECT_FALSE(restarted.Next(error)) << damage;
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
  }
}

TEST(CycleJournal, TheNoteOfACycleComesBackOnceAndADamagedOneIsNamed) {
  testing::TempDir dir;
  CycleJournal journal(dir.WithSeparator());
  std::string error;
  // No note and no error together mean that nothing was left behind. A damaged note also returns
  // nothing but sets the error, so a caller has to look at both.
  EXPECT_FALSE(journal.Find(error));
  EXPECT_TRUE(error.empty()) << error;
  const nlohmann::json note{{"schema", 2}, {"record", "cycle"}, {"time", "2024-05-06T12:03:27Z"},
                            {"station", "line 3"}, {"cycle", 12}, {"port", "/dev/ttyACM0"},
                            {"steps", {{{"step", "program"}, {"outcome", "interrupted"}}}},
                            {"outcome", "interrupted"}};
  ASSERT_TRUE(journal.Note(note.dump(), error)) << error;
  auto left = journal.Find(error);
  ASSERT_TRUE(left) << error;
  // Compared as parsed JSON, so that spacing and key order don't matter.
  EXPECT_EQ(nlohmann::json::parse(left->recordLine), note);
  EXPECT_EQ(left->cycle, 12u);
  EXPECT_EQ(left->step, "program");
  EXPECT_EQ(left->station, "line 3");
  ASSERT_TRUE(journal.Clear(error)) << error;
  EXPECT_FALSE(journal.Find(error));
  EXPECT_TRUE(error.empty()) << error;
  EXPECT_TRUE(journal.Clear(error)) << error;  // nothing left to remove is no error

  // Changes one key of a copy of the good note, so each case built with it is refused for that key
  // alone.
  auto with = [&](const char* key, const nlohmann::json& value) {
    nlohmann::json damaged = note;
    damaged[key] = value;
    return damaged.dump();
  };
  // Besides text that isn't JSON, these are well-formed values that don't describe an interrupted
  // cycle: an array, a record that is a number, an outcome of "ok", a negative cycle, a null
  // station and no steps. The last is an object without keys, padded to 71,682 bytes.
  for (const std::string& damage :
       {std::string("not json"), std::string("[]"), with("record", 5), with("outcome", "ok"),
        with("cycle", -1), with("station", nullptr), with("steps", nlohmann::json::array()),
        "{" + std::string(70 * 1024, ' ') + "}"}) {
    std::ofstream(journal.Path(), std::ios::trunc) << damage;
    error.clear();
    EXPECT_FALSE(journal.Find(error)) << damage.substr(0, 80);
    EXPECT_NE(error.find(journal.Path() + " is damaged"), std::string::npos) << error;
  }
  // The file has to go first, as create_directory can't replace it. A directory under the
  // journal's name must be reported as an error and not taken for "no note".
  std::filesystem::remove(journal.Path());
  std::filesystem::create_directory(journal.Path());
  error.clear();
  EXPECT_FALSE(journal.Find(error));
  EXPECT_NE(error.find(journal.Path()), std::string::npos) << error;
#ifndef _WIN32
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
#endif
}

TEST(FileDigest, Sha256OfAFileAndAMissingOne) {
  testing::TempDir dir;
  const std::string path = (dir.Path() / "abc").string();
  // Binary mode keeps the bytes exactly as given, and the stream is closed before the file is
  // hashed.
  std::ofstream(path, std::ios::binary) << "abc";
  std::string error;
  EXPECT_EQ(FileSha256(path, error),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Larger than one read, so the chunks join up.
  const std::string big = (dir.Path() / "big").string();
  std::ofstream(big, std::ios::binary) << std::string(1000000, 'a');
  EXPECT_EQ(FileSha256(big, error),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_FALSE(FileSha256((dir.Path() / "missing").string(), error));
  EXPECT_FALSE(error.empty());
}

// dump() without an indent writes no line breaks, so each record takes exactly one line, as the
// reader expects.
std::string Line(const nlohmann::json& j) { return j.dump() + "\n"; }

// A null `sockets` leaves the key out altogether, as for a cycle without results. The words are a
// cycle's "pass" and "fail", not the "Success" and "Fail" of an operation line.
nlohmann::json CycleLine(int cycle, const char* outcome, const char* sockets) {
  nlohmann::json j{{"schema", 2}, {"record", "cycle"}, {"cycle", cycle}, {"device", "S3F94C8"},
                   {"file_checksum", "FE00"}, {"outcome", outcome}};
  if (sockets) {
    j["sockets"] = nlohmann::json::array();
    for (int n = 0; n < 8; ++n) j["sockets"].push_back(sockets[n] == 'P' ? "pass" : "fail");
  }
  return j;
}

// Without a cycle number the line gets no schema, record or cycle key, which makes it a version 1
// line. The outcome stays "ok" even when the pattern holds an F, so a failure can only be counted
// from the sockets.
nlohmann::json OperationLine(const char* op, const char* pattern, std::optional<int> cycle) {
  nlohmann::json j{{"operation", op}, {"outcome", "ok"}, {"device", "S3F94C8"},
                   {"file_checksum", "FE00"}};
  j["sockets"] = nlohmann::json::array();
  for (int n = 0; n < 8; ++n) j["sockets"].push_back(pattern[n] == 'F' ? "Fail" : "Success");
  if (cycle) {
    j["schema"] = 2;
    j["record"] = "operation";
    j["cycle"] = *cycle;
  }
  return j;
}

TEST(SocketYield, AStationCycleCountsOnceAndVersionOneLinesStillCount) {
  std::string file;
  // Version 1: a Program and a Verify of one insertion, each counted as before.
  file += Line(OperationLine("program", "PPPPPPPP", std::nullopt));
  file += Line(OperationLine("verify", "PPFPPPPP", std::nullopt));
  // Version 2: two station cycles, each with its operation lines.
  for (int cycle = 1; cycle <= 2; ++cycle) {
    file += Line(OperationLine("program", "PPPPPPPP", cycle));
    file += Line(OperationLine("verify", cycle == 2 ? "PPPPPPPF" : "PPPPPPPP", cycle));
    file += Line(CycleLine(cycle, cycle == 2 ? "socket-failed" : "ok",
                           cycle == 2 ? "PPPPPPPF" : "PPPPPPPP"));
  }
  // A cycle of unknown outcome, one without results, and the audit trail: none adds a socket.
  file += Line(CycleLine(3, "interrupted", nullptr));
  file += Line(CycleLine(4, "failed", nullptr));
  // A valid record of another kind: it is neither counted nor reported as skipped.
  file += Line({{"schema", 2}, {"record", "access"}, {"operation", "key-lock"}, {"outcome", "ok"}});
  // Damage: a cycle whose socket words are not a cycle's, and one whose outcome is no text.
  nlohmann::json wordsOfAnOperation = CycleLine(5, "ok", "PPPPPPPP");
  wordsOfAnOperation["sockets"] = std::vector<std::string>(8, "Success");
  nlohmann::json outcomeNoText = CycleLine(6, "ok", "PPPPPPPP");
  outcomeNoText["outcome"] = 1;
  file += Line(wordsOfAnOperation) + Line(outcomeNoText);

  std::istringstream in(file);
  YieldReport report;
  AddRecords(in, report);
  EXPECT_EQ(report.records, 4);  // two version 1 lines, two cycles
  EXPECT_EQ(report.cycles, 2);
  EXPECT_EQ(report.interrupted, 1);
  // Only the damaged cycles 5 and 6. Cycles 3 and 4 and the access line are readable, though they
  // add no insertion.
  EXPECT_EQ(report.skippedLines, 2);
  ASSERT_EQ(report.groups.size(), 1u);
  const auto& sockets = report.groups[0].sockets;
  // Two version 1 lines and two cycle lines. Counting the four version 2 operation lines as well
  // would give 8.
  EXPECT_EQ(sockets[0].cycles, 4);
  EXPECT_EQ(sockets[0].passes, 4);
  EXPECT_EQ(sockets[2].fails, 1);  // the version 1 Verify
  EXPECT_EQ(sockets[7].cycles, 4);
  EXPECT_EQ(sockets[7].fails, 1);  // the second cycle, counted once
}

// A socket marked empty for the shift held no part: its "fail" fails nothing, the record says
// "empty" (schema 4, which a line without one is not), and stats counts no insertion for it.
TEST(StationCycle, AnEmptySocketIsRecordedAsEmptyAndKeptOutOfTheYield) {
  CycleRecord c;
  c.head.who = {"line 3", "ana", "L-2024-17", 7, {}, {}, {}};
  c.head.time = "2024-05-06T12:00:00.000Z";
  c.unit.reported = true;
  c.unit.unit.partName = "S3F94C8";
  c.image.fileChecksum = "FE00";
  c.steps = {Step("program", Verdict::kSocketFailed, Results(Operation::kProgram, "PPFPPFPP"))};
  // Set before JudgeCycle, which leaves empty sockets out of the failures: the unit failed 3 and
  // 6, and only 3 remains in c.failed.
  c.empty = SocketMask().With(6);
  JudgeCycle(c, true);
  EXPECT_EQ(c.outcome, Verdict::kSocketFailed);
  EXPECT_EQ(c.failed, SocketMask().With(3));
  const std::string line = RecordLine(c);
  const nlohmann::json r = nlohmann::json::parse(line);
  EXPECT_EQ(r["schema"], 4);
  EXPECT_EQ(r["sockets"], (nlohmann::json{"pass", "pass", "fail", "pass", "pass", "empty", "pass",
                                          "pass"}));
  // The unit's own result stays in the step.
  EXPECT_EQ(r["steps"][0]["sockets"][5], "fail");

  // The only socket that failed is the empty one: the cycle passed.
  CycleRecord onlyEmpty = c;
  // The copy brings along the empty mask and also the earlier kSocketFailed outcome, so JudgeCycle
  // has to replace the verdict and not just add to it.
  onlyEmpty.steps = {Step("program", Verdict::kSocketFailed, Results(Operation::kProgram, "PPPPPFPP"))};
  JudgeCycle(onlyEmpty, true);
  EXPECT_EQ(onlyEmpty.outcome, Verdict::kOk);

  // A Program of production mode records it so too.
  OperationRecord o;
  o.head = c.head;
  o.operation = Operation::kProgram;
  o.outcome.verdict = Verdict::kSocketFailed;
  o.outcome.sockets = Results(Operation::kProgram, "PPFPPFPP");
  o.empty = c.empty;
  const nlohmann::json op = nlohmann::json::parse(RecordLine(o));
  EXPECT_EQ(op["schema"], 4);
  EXPECT_EQ(op["sockets"], (nlohmann::json{"pass", "pass", "fail", "pass", "pass", "empty", "pass",
                                           "pass"}));
  // Not marked empty: the unit's result.
  o.empty = {};
  // With the mask cleared the same outcome gives "fail" again: "empty" comes from the mask and not
  // from the unit's result.
  EXPECT_EQ(nlohmann::json::parse(RecordLine(o))["sockets"][5], "fail");

  // The line RecordLine wrote is read back as it is, so this also checks that the reader accepts
  // the writer's own schema 4 and the word "empty".
  std::istringstream in(line + "\n");
  YieldReport report;
  AddRecords(in, report);
  EXPECT_EQ(report.cycles, 1);
  EXPECT_EQ(report.skippedLines, 0);
  ASSERT_EQ(report.groups.size(), 1u);
  const auto& sockets = report.groups[0].sockets;
  EXPECT_EQ(sockets[2].cycles, 1);
  EXPECT_EQ(sockets[2].fails, 1);
  // Socket 6 gets no insertion at all, neither a pass nor a failure, so its yield doesn't move,
  // while the sockets around it count one each.
  EXPECT_EQ(sockets[5].cycles, 0);
  EXPECT_EQ(sockets[5].fails, 0);
  EXPECT_EQ(sockets[7].passes, 1);
}

}  // namespace
}  // namespace ordevan
