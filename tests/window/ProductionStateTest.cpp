// What production mode keeps and counts, apart from the window: the lock file in the program
// directory, the password tries and their lockout, the shift's counts with empty sockets, and
// the interlock's reasons.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/FakeClock.h"
#include "support/FileText.h"
#include "support/TempDir.h"
#include "window/Interlock.h"
#include "window/PasswordTries.h"
#include "window/ProductionModeFile.h"
#include "window/ShiftCounts.h"

namespace ordevan::ui::testing {
namespace {

namespace fs = std::filesystem;
using ordevan::testing::ReadAll;

// Drives the state behind production mode directly, with no window built. The lock file tests put
// a record or raw bytes into a temporary directory and read them back through ReadProductionMode,
// which tells none, locked and damaged apart. The other tests feed PasswordTries, ShiftCounts and
// Interlock a run of results and then ask what they concluded, so the order of calls within a test
// is part of what it checks. Where time matters it comes from a FakeClock or a fixed time point,
// so a minute's lockout or half an hour's shift costs no real waiting.
TEST(ProductionModeFile, WhatIsWrittenIsReadBackWholeAndRemoved) {
  ordevan::testing::TempDir dir;
  const std::string directory = dir.WithSeparator();
  EXPECT_EQ(ReadProductionMode(directory).kind, ProductionModeRead::Kind::kNone);
  // Bits 0x84 are bits 2 and 7, and bit 0 is socket 1, so the file has to list sockets 3 and 8.
  // The blank in the path and the accented name must come back unchanged too.
  const ProductionModeRecord record{"/srv/jobs/line 3.job", std::string(64, 'a'),
                                    {"Ana Lúcia", "2024-17"}, SocketMask::FromBits(0x84)};
  std::string error;
  ASSERT_TRUE(WriteProductionMode(directory, record, error)) << error;
  const ProductionModeRead read = ReadProductionMode(directory);
  ASSERT_EQ(read.kind, ProductionModeRead::Kind::kLocked) << read.problem;
  EXPECT_EQ(read.record, record);
  // Written whole: nothing beside it is left behind.
  for (const auto& entry : fs::directory_iterator(dir.Path())) {
    EXPECT_EQ(entry.path().filename(), kProductionModeFileName);
  }
  // Reading back an equal record would also succeed if writer and reader shared a wrong numbering.
  // Matching the raw text pins the file itself to socket numbers counted from 1.
  EXPECT_NE(ReadAll(dir.Path() / kProductionModeFileName).find("\"empty_sockets\": [\n    3,\n    8\n  ]"),
            std::string::npos);
  ASSERT_TRUE(RemoveProductionMode(directory, error)) << error;
  EXPECT_EQ(ReadProductionMode(directory).kind, ProductionModeRead::Kind::kNone);
  EXPECT_TRUE(RemoveProductionMode(directory, error)) << "none there is no failure";
}

// A lock file that cannot be taken still holds the lock: on no job.
TEST(ProductionModeFile, ADamagedFileHoldsTheLockOnNoJob) {
  const std::string sha(64, 'b');
  // The last member is a fragment the reported problem must contain, so a file turned down for
  // some other reason fails the test. The rows with a filled object break one rule each. In the
  // last row the size has to be named, although the "{}" after the blanks is no record either.
  const struct {
    const char* name;
    std::string text;
    const char* why;
  } cases[] = {
      {"not JSON", "{\"job\": ", "does not hold a production mode record"},
      {"a key twice",
       "{\"job\":\"/a.job\",\"job\":\"/b.job\",\"job_sha256\":\"" + sha +
           "\",\"operator\":\"a\",\"lot\":\"b\",\"empty_sockets\":[]}",
       "holds \"job\" twice"},
      {"no digest", "{\"job\":\"/a.job\",\"operator\":\"a\",\"lot\":\"b\",\"empty_sockets\":[]}",
       "no SHA-256"},
      {"a socket 9",
       "{\"job\":\"/a.job\",\"job_sha256\":\"" + sha +
           "\",\"operator\":\"a\",\"lot\":\"b\",\"empty_sockets\":[9]}",
       "not one of 1 to 8"},
      {"larger than any lock", std::string(20000, ' ') + "{}", "larger than"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ordevan::testing::TempDir dir;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is read.
    std::ofstream(dir.Path() / kProductionModeFileName) << c.text;
    const ProductionModeRead read = ReadProductionMode(dir.WithSeparator());
    EXPECT_EQ(read.kind, ProductionModeRead::Kind::kDamaged);
    EXPECT_NE(read.problem.find(c.why), std::string::npos) << read.problem;
  }
  // A FIFO planted under the name does not hang the start.
  ordevan::testing::TempDir dir;
  // Opening a FIFO for reading normally blocks until a writer opens it, and none ever does here.
  // The read has to notice the file's type without waiting.
  ASSERT_EQ(mkfifo((dir.Path() / kProductionModeFileName).c_str(), 0600), 0);
  const ProductionModeRead read = ReadProductionMode(dir.WithSeparator());
  EXPECT_EQ(read.kind, ProductionModeRead::Kind::kDamaged);
  EXPECT_NE(read.problem.find("not a regular file"), std::string::npos) << read.problem;
}

TEST(ProductionModeFile, AJobIsTheSameOnlyWhileItsBytesAre) {
  ordevan::testing::TempDir dir;
  const fs::path job = dir.Path() / "line3.job";
  std::ofstream(job) << "connect\nprogram\n";
  std::string error;
  const auto digest = JobFileSha256(job.string(), error);
  ASSERT_TRUE(digest) << error;
  // The literal belongs to exactly the bytes written above, newlines included. Whoever edits that
  // text has to replace the digest as well.
  EXPECT_EQ(*digest, "8c138427e8690fec5f500bad301b0ab0f8c3eb5b3983e40eba9e0f3fcf7ec1f3");
  ProductionModeRecord record{job.string(), *digest, {}, SocketMask()};
  EXPECT_EQ(JobChangedSince(record), "");
  // Opening the stream truncates the file, so the path stays the same while the content differs.
  // The record still carries the first digest, and that mismatch is what gets reported.
  std::ofstream(job) << "connect\nverify\n";
  EXPECT_NE(JobChangedSince(record).find("changed since production mode was entered"),
            std::string::npos);
  fs::remove(job);
  EXPECT_NE(JobChangedSince(record).find("is gone"), std::string::npos);
}

TEST(PasswordTries, FiveWrongPasswordsRefuseForAMinuteByTheConsolesClock) {
  ordevan::testing::FakeClock clock;
  PasswordTries tries(clock);
  EXPECT_EQ(tries.Left(), 5);
  // Only the unit's refusal counts: no reply judged nothing.
  tries.Judged(HandlerStatus::kNoReply);
  // Four refusals leave one try, which also shows that the kNoReply before them cost nothing. The
  // lockout starts with the fifth, not earlier.
  for (int wrong = 1; wrong <= 4; ++wrong) tries.Judged(HandlerStatus::kRefused);
  EXPECT_EQ(tries.Left(), 1);
  EXPECT_EQ(tries.Refusing().count(), 0);
  tries.Judged(HandlerStatus::kRefused);
  EXPECT_EQ(tries.Refusing(), std::chrono::seconds(60));
  // 500 ms of the 60 s remain and the answer is 1 s: the rest is rounded up, so zero is told only
  // when the wait is really over.
  clock.SleepMs(59'500);
  EXPECT_EQ(tries.Refusing(), std::chrono::seconds(1));
  // A refusal while it refuses cannot come from the unit; it lengthens nothing.
  tries.Judged(HandlerStatus::kRefused);
  // This completes the 60 s counted from the fifth refusal. Had the refusal just before restarted
  // the wait, nearly a minute would still be left here.
  clock.SleepMs(500);
  EXPECT_EQ(tries.Refusing().count(), 0);
  EXPECT_EQ(tries.Left(), 5);
  // A success gives back all the tries: one refusal takes the count to 4 and kOk returns it to 5.
  // The message below therefore speaks of 5 tries left.
  tries.Judged(HandlerStatus::kRefused);
  tries.Judged(HandlerStatus::kOk);
  EXPECT_EQ(tries.Left(), 5);
  EXPECT_EQ(PasswordRefusedLine(Operation::kClearCount, HandlerStatus::kRefused, &tries),
            "Clear Count: the unit refused the password; 5 tries left before the window sends "
            "none for 60 s");
  // Without a PasswordTries there is no count to tell, so the line advises typing the password
  // again instead. A status other than a refusal gives an empty line.
  EXPECT_EQ(PasswordRefusedLine(Operation::kClearCount, HandlerStatus::kRefused, nullptr),
            "Clear Count: the unit refused the password; type it again as it was set");
  EXPECT_EQ(PasswordRefusedLine(Operation::kClearCount, HandlerStatus::kOk, &tries), "");
}

TEST(ShiftCounts, AnEmptySocketCountsNothingAndAFailingOneIsFlagged) {
  ordevan::testing::FakeClock clock;
  ShiftCounts counts(clock.Now());
  // Socket 2 is empty (and the unit says it failed, as it does for an empty socket); socket 5
  // fails three times in a row, then passes.
  const SocketMask empty = SocketMask::FromBits(0x02);
  // Count returns false when a result does not enter the shift: an erase is no programming cycle,
  // and a program run without a failure mask says nothing about the sockets. The cycle count of 4
  // further down depends on both being left out.
  EXPECT_FALSE(counts.Count(Operation::kErase, SocketMask(), empty));
  EXPECT_FALSE(counts.Count(Operation::kProgram, std::nullopt, empty));
  // 0x12 is bits 1 and 4, so sockets 2 and 5 are told as failed. Socket 2 is also in the empty
  // mask, and that takes precedence.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(counts.Count(Operation::kProgram, SocketMask::FromBits(0x12), empty));
  EXPECT_TRUE(counts.Flagged(5));
  EXPECT_FALSE(counts.Flagged(2));
  const SocketShift& two = counts.Sockets()[1];
  EXPECT_EQ(two.insertions, 0);
  EXPECT_EQ(two.fails, 0);
  // Only the empty socket 2 is told as failed, so socket 5 passes. One pass ends its run of
  // failures and clears the flag, but its three fails stay in the totals: 1 good of 4 insertions
  // is 25 %.
  ASSERT_TRUE(counts.Count(Operation::kVerify, SocketMask::FromBits(0x02), empty));
  EXPECT_FALSE(counts.Flagged(5));
  const SocketShift& five = counts.Sockets()[4];
  EXPECT_EQ(five.insertions, 4);
  EXPECT_EQ(five.fails, 3);
  EXPECT_DOUBLE_EQ(five.Yield(), 25.0);
  EXPECT_EQ(counts.Cycles(), 4);
  // Seven occupied sockets over four cycles make 28 parts. With 3 fails, 25 of them are good,
  // about 89.3 %, and the chart's last point must show that running yield.
  EXPECT_EQ(counts.Parts(), 28);
  EXPECT_EQ(counts.Fails(), 3);
  ASSERT_EQ(counts.Chart().size(), 4u);
  EXPECT_DOUBLE_EQ(counts.Chart().back().yield, 100.0 * 25 / 28);
  // Parts per hour once a minute has passed.
  EXPECT_FALSE(counts.PartsPerHour(clock.Now()));
  // 28 parts in half an hour is a rate of 56 an hour. With no time passed there is no rate at all,
  // rather than a division by zero.
  clock.SleepMs(30 * 60 * 1000);
  EXPECT_DOUBLE_EQ(*counts.PartsPerHour(clock.Now()), 56.0);
}

TEST(ShiftCounts, ALongShiftKeepsItsChartBoundedWithItsLastCycle) {
  ShiftCounts counts(Clock::TimePoint{});
  // Every seventh cycle, starting with the first, fails socket 1 (bit 0), which makes 715 fails in
  // 40000 parts. The changing yield makes the comparison at the end meaningful.
  for (int i = 0; i < 5000; ++i) counts.Count(Operation::kProgram, SocketMask::FromBits(uint8_t(i % 7 == 0)), SocketMask());
  EXPECT_LE(counts.Chart().size(), ShiftCounts::kMaxPoints);
  // The lower bound keeps the chart from meeting its limit by throwing nearly everything away. The
  // first and last cycles must both survive, so what is dropped lies between them.
  EXPECT_GT(counts.Chart().size(), ShiftCounts::kMaxPoints / 2);
  EXPECT_EQ(counts.Chart().front().cycle, 1);
  EXPECT_EQ(counts.Chart().back().cycle, 5000);
  EXPECT_DOUBLE_EQ(counts.Chart().back().yield, counts.Yield());
}

TEST(Interlock, NamesWhatTheUnitMayNotHold) {
  FormTexts form;
  UnitState unit;
  FrameState frame;
  Interlock interlock;
  frame.deviceSelection = 0;
  EXPECT_TRUE(interlock.Reasons(form, unit, frame).empty());
  // No GETINFO yet: the unit's side says nothing to compare.
  form.dataInfo = {"00000000", "000003FF", "FE00"};
  EXPECT_TRUE(interlock.Reasons(form, unit, frame).empty());
  // The unit's side now appears twice, as texts in the form and as numbers in the unit's state,
  // and the two agree: 000007FF with 0x7FF, 1234 with 0x1234.
  form.settingVdd = "5.0V";
  form.settingStart = "00000000";
  form.settingEnd = "000007FF";
  form.settingChecksum = "1234";
  unit.reported.dataEnd = 0x7FF;
  unit.reported.dataChecksum = 0x1234;
  frame.deviceSelection = -1;
  // A Download refused before it sent anything leaves the buffer as it was.
  interlock.DownloadEnded(HandlerStatus::kNoDevice);
  interlock.DownloadEnded(HandlerStatus::kWrongBlockSum);
  const std::vector<std::string> reasons = interlock.Reasons(form, unit, frame);
  // Three conditions hold at once and each gives its own line, in a fixed order: selection,
  // download, then contents. The contents differ in both end address and checksum.
  ASSERT_EQ(reasons.size(), 3u);
  EXPECT_EQ(reasons[0], "no device is selected");
  EXPECT_EQ(reasons[1], "the last Download did not complete: the unit's buffer may hold an "
                        "incomplete image");
  EXPECT_EQ(reasons[2], "the unit holds 00000000-000007FF with checksum 1234, the file is "
                        "00000000-000003FF with checksum FE00");
  // A completed Download clears the mark that the failed one set.
  interlock.DownloadEnded(HandlerStatus::kOk);
  EXPECT_FALSE(interlock.DownloadIncomplete());
  EXPECT_EQ(InterlockQuestion("Program", {"no device is selected"}),
            "Program may not work on what the window shows:\r\n- no device is selected\r\n\r\n"
            "Run Program anyway?");
}

}  // namespace
}  // namespace ordevan::ui::testing
