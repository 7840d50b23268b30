// The record file as a hash chain: what the file sink writes links each line to the one before
// it, through rotations, other writers and a line cut back; verify-records finds the first
// broken link, reads the lines of earlier schemas, and tells a rotated file from a cut one. The
// file commits what is handed in meanwhile as one synced group.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

#include "records/RecordFile.h"
#include "records/RecordId.h"
#include "records/RecordJson.h"
#include "records/RecordVerify.h"
#include "records/StationCycle.h"
#include "support/FileText.h"
#include "support/TempDir.h"

namespace ordevan {
namespace {

AccessRecord Access(int n) {
  AccessRecord a;
  a.head.recordId = NewRecordId(RecordClockMs());
  a.head.time = RecordTimeText(RecordClockMs());
  a.head.version = "1.22.0";
  a.head.host = "pc";
  a.head.who.station = "bench " + std::to_string(n);
  a.head.port = "/dev/ttyACM0";
  a.operation = Operation::kClearCount;
  return a;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

// verify-records over these files' texts, in order: the broken link's line, or 0 when whole.
struct Verdict {
  uint64_t brokenLine = 0;
  std::string brokenFile, why;
  std::vector<VerifiedFile> files;
};
Verdict VerifyTexts(const std::vector<std::pair<std::string, std::string>>& files) {
  RecordVerifier v;
  for (const auto& [name, text] : files) {
    std::istringstream in(text);
    if (!v.Check(in, name)) break;
  }
  Verdict out;
  out.files = v.Files();
  if (v.Broken()) {
    out.brokenLine = v.Broken()->line;
    out.brokenFile = v.Broken()->file;
    out.why = v.Broken()->why;
  }
  return out;
}

std::string Written(const testing::TempDir& dir, int records) {
  const std::string path = (dir.Path() / "chain.jsonl").string();
  std::string why;
  auto file = RecordFile::Open(path, {}, why);
  EXPECT_TRUE(file) << why;
  for (int i = 0; i < records; ++i) EXPECT_TRUE(file->Write(Access(i)));
  return testing::ReadAll(path);
}

TEST(RecordChain, EachLineNamesTheOneBeforeAndAChangeAnywhereIsFound) {
  testing::TempDir dir;
  const std::vector<std::string> lines = Lines(Written(dir, 5));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(nlohmann::json::parse(lines[0])["prev_sha256"], std::string(kChainStart));
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(nlohmann::json::parse(lines[i])["prev_sha256"], LineSha256(lines[i - 1]));
  }
  const Verdict whole = VerifyTexts({{"a", Join(lines)}});
  EXPECT_EQ(whole.brokenLine, 0u) << whole.why;
  EXPECT_EQ(whole.files.at(0).linked, 5u);

  auto changed = lines;
  changed[2].replace(changed[2].find("bench 2"), 7, "bench 9");
  auto removed = lines;
  removed.erase(removed.begin() + 1);
  auto putIn = lines;
  putIn.insert(putIn.begin() + 3, lines[3]);
  auto relinked = lines;
  relinked[3].replace(relinked[3].find(LineSha256(lines[2])), 64, std::string(kChainStart));
  auto cutFront = std::vector<std::string>(lines.begin() + 2, lines.end());
  auto cutLine = lines;
  cutLine[4] = cutLine[4].substr(0, 40);
  struct Case {
    const char* what;
    std::string text;
    uint64_t line;
    const char* why;
  } cases[] = {
      {"a line changed", Join(changed), 4, "not the SHA-256 of the line before it"},
      {"a line removed", Join(removed), 2, "not the SHA-256 of the line before it"},
      {"a line put in", Join(putIn), 5, "not the SHA-256 of the line before it"},
      {"a chain started in the middle", Join(relinked), 4, "new chain in the middle"},
      {"lines cut from the front", Join(cutFront), 1, "the lines before it are missing"},
      {"the last line cut, without its line end", Join(cutLine).substr(0, Join(cutLine).size() - 1), 5,
       "cut short"},
      {"a cut line with its line end", Join(cutLine), 5, "not JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Verdict v = VerifyTexts({{"a", c.text}});
    EXPECT_EQ(v.brokenLine, c.line) << v.why;
    EXPECT_NE(v.why.find(c.why), std::string::npos) << v.why;
  }
}

TEST(RecordChain, EachLinesSchemaIsChecked) {
  const auto line = [](nlohmann::ordered_json j) { return j.dump() + "\n"; };
  nlohmann::ordered_json v3 = nlohmann::ordered_json::parse(RecordLine(Access(1)));
  v3["prev_sha256"] = std::string(kChainStart);
  // A cycle with socket 6 marked empty for the shift.
  CycleRecord cycle;
  cycle.head = Access(1).head;
  cycle.head.who.cycle = 3;
  cycle.steps.push_back({});
  cycle.steps[0].name = "program";
  cycle.steps[0].verdict = ::ordevan::Verdict::kSocketFailed;
  cycle.steps[0].sockets = SocketResults{Operation::kProgram, SocketMask().With(6)};
  cycle.empty = SocketMask().With(6);
  JudgeCycle(cycle, true);
  nlohmann::ordered_json v4 = nlohmann::ordered_json::parse(RecordLine(cycle));
  v4["prev_sha256"] = std::string(kChainStart);
  const nlohmann::ordered_json v2 = {{"schema", 2}, {"record", "access"}, {"time", "2024-05-06T12:03:27Z"},
                                     {"station", "a"}, {"operation", "key-lock"}, {"outcome", "ok"},
                                     {"status", "ok"}, {"key_lock", "on"}};
  const nlohmann::ordered_json v1 = {{"time", "2024-05-06T12:03:27Z"}, {"operation", "verify"},
                                     {"outcome", "ok"}, {"sockets", std::vector<std::string>(8, "Success")}};
  const auto without = [](nlohmann::ordered_json j, const char* key) {
    j.erase(key);
    return j;
  };
  const auto with = [](nlohmann::ordered_json j, const char* key, nlohmann::ordered_json v) {
    j[key] = v;
    return j;
  };
  struct Case {
    const char* what;
    std::string text;
    const char* problem;  // none: whole
  } cases[] = {
      {"the schema written now", line(v3), nullptr},
      {"schemas 1 and 2, before a line that links to them", line(v1) + line(v2) + [&] {
         auto linked = v3;
         linked["prev_sha256"] = LineSha256(v2.dump());
         return line(linked);
       }(), nullptr},
      {"no record id", line(without(v3, "record_id")), "\"record_id\" is missing"},
      {"an id of version 4", line(with(v3, "record_id", "0190a0b4-8f2e-4c1a-9d3b-5e6f7a8b9c0d")),
       "not a UUID of version 7"},
      {"a time without milliseconds", line(with(v3, "time", "2024-05-06T12:03:27Z")),
       "a UTC time with milliseconds"},
      {"no link", line(without(v3, "prev_sha256")), "\"prev_sha256\" is missing"},
      {"an unknown kind", line(with(v3, "record", "note")), "not a kind of record"},
      {"an unknown status", line(with(v3, "status", "fine")), "not a status"},
      {"a newer schema", line(with(v3, "schema", kRecordSchema + 1)), "newer than this console knows"},
      {"schema 4: a socket marked empty", line(v4), nullptr},
      {"an empty socket in a line of schema 3", line(with(v4, "schema", 3)), "not eight pass or fail"},
      {"an unknown socket word", line(with(v4, "sockets", std::vector<std::string>(8, "gone"))),
       "not eight pass, fail or empty"},
      // The socket words of each schema: Success, Done and Fail before 4, pass and fail on.
      {"schema 1 in the later words", line(with(v1, "sockets", std::vector<std::string>(8, "pass"))),
       "Success, Done or Fail"},
      {"not an object", "[1,2]\n", "not a JSON object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Verdict v = VerifyTexts({{"a", c.text}});
    if (!c.problem) {
      EXPECT_EQ(v.brokenLine, 0u) << v.why;
    } else {
      EXPECT_NE(v.brokenLine, 0u);
      EXPECT_NE(v.why.find(c.problem), std::string::npos) << v.why;
    }
  }
}

// A rotated file ends one chain and the new file at the path starts the next; a file split in
// two goes on across the files when both are given in order, and is cut when the second stands
// alone.
TEST(RecordChain, ARotationStartsANewChainWhichACutFileIsNot) {
  testing::TempDir dir;
  const std::string path = (dir.Path() / "cycles.jsonl").string();
  const std::string rotated = path + ".1";
  std::string why;
  auto file = RecordFile::Open(path, {}, why);
  ASSERT_TRUE(file) << why;
  ASSERT_TRUE(file->Write(Access(1)));
  ASSERT_TRUE(file->Write(Access(2)));
  std::filesystem::rename(path, rotated);
  ASSERT_TRUE(file->Write(Access(3)));
  EXPECT_NE(file->TakeNotice().find("opened anew"), std::string::npos);
  ASSERT_TRUE(file->Write(Access(4)));
  const std::string before = testing::ReadAll(rotated), after = testing::ReadAll(path);
  EXPECT_EQ(nlohmann::json::parse(Lines(after)[0])["prev_sha256"], std::string(kChainStart));
  for (const auto& files : std::vector<std::vector<std::pair<std::string, std::string>>>{
           {{"old", before}}, {{"new", after}}, {{"old", before}, {"new", after}}}) {
    const Verdict v = VerifyTexts(files);
    EXPECT_EQ(v.brokenLine, 0u) << v.why;
    EXPECT_FALSE(v.files.back().continues);
  }

  const std::vector<std::string> lines = Lines(Written(dir, 4));
  const std::string first = Join({lines[0], lines[1]}), second = Join({lines[2], lines[3]});
  const Verdict inOrder = VerifyTexts({{"first", first}, {"second", second}});
  EXPECT_EQ(inOrder.brokenLine, 0u) << inOrder.why;
  EXPECT_TRUE(inOrder.files.at(1).continues);
  const Verdict alone = VerifyTexts({{"second", second}});
  EXPECT_EQ(alone.brokenFile, "second");
  EXPECT_EQ(alone.brokenLine, 1u);
}

// Another writer of the same file, and a line the disk took only part of and that was cut back
// again: the next line links to the line that is really before it.
TEST(RecordChain, TheChainHoldsAcrossOtherWritersAndALineCutBack) {
  testing::TempDir dir;
  const std::string path = (dir.Path() / "cycles.jsonl").string();
  std::string why;
  auto one = RecordFile::Open(path, {}, why);
  auto two = RecordFile::Open(path, {}, why);
  ASSERT_TRUE(one && two) << why;
  ASSERT_TRUE(one->Write(Access(1)));
  ASSERT_TRUE(two->Write(Access(2)));
  ASSERT_TRUE(one->Write(Access(3)));

  // From here the disk takes no whole record: the write comes back short and is cut back.
  signal(SIGXFSZ, SIG_IGN);
  const auto size = std::filesystem::file_size(path);
  const rlimit cap{rlim_t(size + 100), RLIM_INFINITY};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &cap), 0);
  EXPECT_FALSE(one->Write(Access(4)));
  const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
  setrlimit(RLIMIT_FSIZE, &none);
  EXPECT_EQ(std::filesystem::file_size(path), size);
  EXPECT_NE(one->LastError().find("after"), std::string::npos) << one->LastError();
  ASSERT_TRUE(one->Write(Access(5)));
  ASSERT_TRUE(two->Write(Access(6)));
  const std::vector<std::string> lines = Lines(testing::ReadAll(path));
  ASSERT_EQ(lines.size(), 5u);
  const Verdict v = VerifyTexts({{"a", Join(lines)}});
  EXPECT_EQ(v.brokenLine, 0u) << v.why;
}

// What waits while a group is written goes out as the next group: one write, one sync. A
// failure fails every record of its group, and none of another.
TEST(RecordChain, RecordsHandedInMeanwhileAreOneGroupThatSucceedsOrFailsWhole) {
  for (const bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "the second group fails" : "both groups written");
    testing::TempDir dir;
    const std::string path = (dir.Path() / "cycles.jsonl").string();
    std::string why;
    auto file = RecordFile::Open(path, {}, why);
    ASSERT_TRUE(file) << why;
    // Another process holds the file's lock: the first writer waits for it with its group of
    // one, and the others hand theirs in meanwhile.
    const int held = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    constexpr int kWriters = 6;
    std::vector<int> written(kWriters, -1);
    std::vector<std::thread> writers;
    writers.emplace_back([&] { written[0] = file->Write(Access(0)); });
    // Handed in and taken out as its own group at once: nobody else was writing.
    while (file->Waiting() != 1) std::this_thread::yield();
    for (int i = 1; i < kWriters; ++i) writers.emplace_back([&, i] { written[i] = file->Write(Access(i)); });
    while (file->Waiting() != kWriters) std::this_thread::yield();
    if (fail) {
      signal(SIGXFSZ, SIG_IGN);
      // Room for the first record, not for the five after it.
      const rlimit cap{rlim_t(RecordLine(Access(0)).size() + 100 + 200), RLIM_INFINITY};
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &cap), 0);
    }
    ::flock(held, LOCK_UN);
    ::close(held);
    for (std::thread& t : writers) t.join();
    const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &none);
    EXPECT_EQ(file->Groups(), 2u);
    EXPECT_EQ(written[0], 1);
    for (int i = 1; i < kWriters; ++i) EXPECT_EQ(written[i], fail ? 0 : 1) << i;
    const std::vector<std::string> lines = Lines(testing::ReadAll(path));
    EXPECT_EQ(lines.size(), fail ? 1u : std::size_t(kWriters));
    const Verdict v = VerifyTexts({{"a", Join(lines)}});
    EXPECT_EQ(v.brokenLine, 0u) << v.why;
  }
}

}  // namespace
}  // namespace ordevan
