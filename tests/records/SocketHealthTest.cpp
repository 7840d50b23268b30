// Socket health in the yield report: the test that finds weak sockets when several are weak at
// once and holds its false-alarm rate, a run of failures flagged at once, the sockets' life,
// and one group per unit.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <random>
#include <sstream>
#include <string>

#include "records/SocketYield.h"

namespace ordevan {
namespace {

double Choose(int n, int k) {
  return std::exp(std::lgamma(n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0));
}

TEST(SocketHealth, TheFisherTailIsTheHypergeometricSum) {
  // Against the plain sum, on both sides of the mode.
  for (int N : {10, 40, 90}) {
    for (int K : {1, 3, N / 2}) {
      for (int n : {1, 5, N / 3}) {
        for (int f = 0; f <= std::min(n, K); ++f) {
          double sum = 0;
          for (int k = f; k <= std::min(n, K); ++k) {
            if (n - k <= N - K) sum += Choose(K, k) * Choose(N - K, n - k) / Choose(N, n);
          }
          EXPECT_NEAR(FisherUpperTail(f, n, K, N), sum, 1e-9 + sum * 1e-9) << N << " " << K << " " << n << " " << f;
        }
      }
    }
  }
  EXPECT_NEAR(FisherUpperTail(3, 3, 3, 10), 1.0 / 120, 1e-15);
  // Far out in the tail the answer is tiny but not lost.
  const double tiny = FisherUpperTail(125000, 125000, 250000, 1000000);
  EXPECT_GE(tiny, 0.0);
  EXPECT_LT(tiny, 1e-100);
}

// A group whose sockets had these failures out of `cycles` each.
YieldReport Group(int cycles, const std::array<int, 8>& fails) {
  YieldReport report;
  report.groups.emplace_back();
  for (std::size_t n = 0; n < 8; ++n) {
    SocketTally& t = report.groups[0].sockets[n];
    t.cycles = cycles;
    t.fails = fails[n];
    t.passes = cycles - fails[n];
  }
  FlagWeakSockets(report);
  return report;
}

std::string Flagged(const YieldReport& report) {
  std::string out;
  for (std::size_t n = 0; n < 8; ++n) {
    if (report.groups[0].sockets[n].weak) out += std::to_string(n + 1);
  }
  return out;
}

TEST(SocketHealth, WeakSocketsAreFoundWhenSeveralAreWeakAtOnce) {
  const struct {
    const char* what;
    int cycles;
    std::array<int, 8> fails;
    const char* weak;
  } cases[] = {
      {"sockets 3 and 6 at 0 % over 60 cycles", 60, {0, 0, 60, 0, 0, 60, 0, 1}, "36"},
      {"one socket at 80 %", 60, {0, 0, 12, 0, 1, 0, 0, 0}, "3"},
      {"three weak sockets of eight", 200, {2, 60, 1, 70, 3, 0, 55, 2}, "247"},
      {"all alike at 90 %", 200, {20, 22, 18, 21, 19, 20, 23, 17}, ""},
      {"a few cycles prove nothing", 4, {0, 0, 2, 0, 0, 0, 0, 0}, ""},
      // Significant on a million insertions, but not worth a technician's time.
      {"a difference too small to act on", 1000000, {5000, 5000, 15000, 5000, 5000, 5000, 5000, 5000}, ""},
      {"a whole bad image fails every socket alike", 60, {60, 60, 60, 60, 60, 60, 60, 60}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Flagged(Group(c.cycles, c.fails)), c.weak) << c.what;
  }
}

TEST(SocketHealth, HealthyUnitsAreFlaggedAtMostAtTheStatedRate) {
  // 2000 units whose eight sockets all pass at 95 %, 200 insertions each: at a family-wise
  // 0.001 about two of them may show a false alarm.
  std::mt19937_64 random(2024);
  std::bernoulli_distribution fail(0.05);
  int alarms = 0;
  for (int unit = 0; unit < 2000; ++unit) {
    std::array<int, 8> fails{};
    for (int& f : fails) {
      for (int c = 0; c < 200; ++c) f += fail(random);
    }
    alarms += !Flagged(Group(200, fails)).empty();
  }
  EXPECT_LE(alarms, 6);
  RecordProperty("false_alarms_of_2000", alarms);
}

// `counts` as a socket-counts step gives them: its readings, or in lines before those its
// sockets.
std::string CycleLine(const std::string& station, const char* sockets,
                      const std::string& counts = "", const char* countsKey = "readings") {
  nlohmann::json j{{"schema", 2}, {"record", "cycle"}, {"station", station}, {"cycle", 1},
                   {"device", "S3F94C8"}, {"file_checksum", "FE00"}, {"time", "2024-05-06T12:00:00Z"},
                   {"duration_ms", 2300}};
  std::vector<std::string> words;
  bool any = false;
  for (int n = 0; n < 8; ++n) {
    words.push_back(sockets[n] == 'P' ? "pass" : "fail");
    any = any || sockets[n] == 'F';
  }
  j["sockets"] = words;
  j["outcome"] = any ? "socket-failed" : "ok";
  j["steps"] = nlohmann::json::array();
  if (!counts.empty()) {
    std::vector<std::string> c;
    std::istringstream in(counts);
    for (std::string v; in >> v;) c.push_back(v);
    j["steps"].push_back({{"step", "socket-counts"}, {"outcome", "ok"}, {countsKey, c}});
  }
  return j.dump() + "\n";
}

YieldReport Read(const std::string& text, std::optional<uint64_t> life = std::nullopt) {
  std::istringstream in(text);
  YieldReport report;
  report.socketLife = life;
  AddRecords(in, report);
  FlagWeakSockets(report);
  return report;
}

TEST(SocketHealth, ARunOfFailuresIsFlaggedAtOnceAndAPassEndsIt) {
  std::string file;
  for (int c = 0; c < 30; ++c) file += CycleLine("A", "PPPPPPPP");
  // Socket 2 fails four, passes once, then fails five; an insertion where every socket failed
  // (the image, not the socket) neither adds to its run nor ends it.
  for (int c = 0; c < 4; ++c) file += CycleLine("A", "PFPPPPPP");
  file += CycleLine("A", "PPPPPPPP");
  for (int c = 0; c < 3; ++c) file += CycleLine("A", "PFPPPPPP");
  file += CycleLine("A", "FFFFFFFF");
  std::string four = file + CycleLine("A", "PFPPPPPP");
  YieldReport report = Read(four);
  const SocketTally& s = report.groups[0].sockets[1];
  EXPECT_EQ(s.failRun, 4);
  EXPECT_FALSE(s.runFlagged);
  report = Read(four + CycleLine("A", "PFPPPPPP"));
  EXPECT_EQ(report.groups[0].sockets[1].failRun, 5);
  EXPECT_TRUE(report.groups[0].sockets[1].runFlagged);
  EXPECT_TRUE(report.groups[0].sockets[1].flagged);
  EXPECT_FALSE(report.groups[0].sockets[0].flagged);
  EXPECT_NE(YieldText(report).find("failed the last 5 insertions in a row"), std::string::npos);
}

TEST(SocketHealth, EachUnitIsItsOwnGroupAndItsSocketsLifeIsWatched) {
  std::string file;
  for (int c = 0; c < 60; ++c) {
    file += CycleLine("line 3:/dev/ttyACM0", "PPFPPPPP");
    file += CycleLine("line 3:/dev/ttyACM1", "PPPPPPPP");
  }
  file += CycleLine("line 3:/dev/ttyACM0", "PPPPPPPP", "100 200 91000 300 400 100000 700 89999");
  const YieldReport report = Read(file, 100000);
  ASSERT_EQ(report.groups.size(), 2u);
  EXPECT_EQ(report.groups[0].station, "line 3:/dev/ttyACM0");
  EXPECT_TRUE(report.groups[0].sockets[2].weak);
  EXPECT_FALSE(report.groups[1].sockets[2].flagged) << "the other unit's socket 3 is fine";
  ASSERT_EQ(report.socketCounts.size(), 1u);
  EXPECT_EQ(report.socketCounts[0].counts[5], 100000u);
  const auto j = nlohmann::json::parse(YieldJson(report));
  EXPECT_EQ(j["socket_counts"][0]["due"], (nlohmann::json{3, 6}));
  EXPECT_EQ(j["groups"][0]["station"], "line 3:/dev/ttyACM0");
  const std::string text = YieldText(report);
  EXPECT_NE(text.find("station line 3:/dev/ttyACM1, device S3F94C8"), std::string::npos) << text;
  EXPECT_NE(text.find("       3       91000   91.0%  << near the end of its life"), std::string::npos) << text;
  EXPECT_NE(text.find("       6      100000  100.0%  << past its life"), std::string::npos) << text;
  EXPECT_EQ(report.groups[0].days.at("2024-05-06")[2].fails, 60);
  EXPECT_EQ(report.groups[0].cycleTimes.at(2300), 61);
}

// A station's cycle keeps SOCKET CNT's values as the reading's own; lines of earlier versions
// kept them as the step's sockets. Either is the station's latest count.
TEST(SocketHealth, TheCountsAreTheSocketCountsReadingOfTheLatestCycle) {
  const std::string older = CycleLine("A", "PPPPPPPP", "1 2 3 4 5 6 7 8", "sockets");
  const std::string newer = CycleLine("A", "PPPPPPPP", "11 12 13 14 15 16 17 18");
  for (const auto& [file, first] : {std::pair{older, 1u}, {newer, 11u}, {older + newer, 11u}}) {
    const YieldReport report = Read(file);
    ASSERT_EQ(report.socketCounts.size(), 1u);
    EXPECT_EQ(report.socketCounts[0].counts[0], first);
    EXPECT_EQ(report.socketCounts[0].counts[7], first + 7);
  }
}

TEST(SocketHealth, LongLinesAndLinesAcrossReadsAreCountedRight) {
  // More than one read's worth of lines, and a line too long to be a record in the middle.
  std::string file;
  for (int c = 0; c < 20000; ++c) file += CycleLine("A", "PPPPPPPP");
  file += "{\"x\":\"" + std::string(5 << 20, 'x') + "\"}\n";
  file += CycleLine("A", "PPPPPPPF");
  file += CycleLine("A", "PPPPPPPP").substr(0, 40);  // cut, without its line end
  const YieldReport report = Read(file);
  EXPECT_EQ(report.cycles, 20001);
  EXPECT_EQ(report.skippedLines, 2);
  EXPECT_EQ(report.groups[0].sockets[7].fails, 1);
}

}  // namespace
}  // namespace ordevan
