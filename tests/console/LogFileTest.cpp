// The log file a line can keep: each line with its time when asked, and a file rotated away
// replaced by a fresh one at the same path on request.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/Console.h"
#include "console/LogFile.h"
#include "support/MemoryUi.h"
#include "support/FakeClock.h"
#include "support/TempDir.h"
#include "support/FileText.h"

namespace ordevan {
namespace {

using ordevan::testing::ReadAll;

// The zone for one test, put back afterwards.
class Zone {
 public:
  explicit Zone(const char* tz) {
    // Copied into a string before Set runs, because changing the environment may invalidate the
    // pointer that getenv returned.
    if (const char* before = getenv("TZ")) before_ = before;
    Set(tz);
  }
  ~Zone() { Set(before_.empty() ? nullptr : before_.c_str()); }

 private:
  // A null tz removes the variable. On Windows an empty value does the same, so both branches end
  // in the same state.
  static void Set(const char* tz) {
#ifdef _WIN32
    _putenv_s("TZ", tz ? tz : "");
    _tzset();
#else
    if (tz) {
      setenv("TZ", tz, 1);
    } else {
      unsetenv("TZ");
    }
    // Makes the C library read TZ again; the reentrant local time functions are not required to do
    // so themselves.
    tzset();
#endif
  }

  std::string before_;
};

// 2024-05-06 12:03:27.118 UTC
const auto kMoment = std::chrono::system_clock::time_point(std::chrono::milliseconds(1714997007118));

TEST(LogFile, TimesAreIso8601WithTheLocalOffset) {
  struct Case {
    const char* tz;
    std::chrono::milliseconds shift;
    const char* expected;
  };
  // POSIX zone strings count westward from UTC, so "EET-2" is two hours ahead and "NST3:30" three
  // and a half hours behind: 12:03 minus 3:30 gives 08:33 with the offset -03:30.
  const Case cases[] = {
      {"UTC0", std::chrono::milliseconds(0), "2024-05-06T12:03:27.118+00:00"},
      {"EET-2", std::chrono::milliseconds(0), "2024-05-06T14:03:27.118+02:00"},
      {"NST3:30", std::chrono::milliseconds(0), "2024-05-06T08:33:27.118-03:30"},
#ifndef _WIN32  // the Windows C runtime has no local time before 1970
      {"UTC0", std::chrono::milliseconds(-1714997007118 - 1), "1969-12-31T23:59:59.999+00:00"},
#endif
  };
  for (const Case& c : cases) {
    Zone zone(c.tz);
    // The shift of the last case lands 1 ms before 1970. The second has to be rounded down to -1
    // with 999 ms left over; rounding toward zero would give second 0 and -1 ms.
    EXPECT_EQ(Iso8601LocalTime(kMoment + c.shift), c.expected) << c.tz;
  }
}

TEST(LogFile, EveryLineOfTheFileStartsWithItsTimeAndThePaneHasNone) {
  Zone zone("UTC0");
  testing::TempDir dir;
  const auto path = dir.Path() / "console.log";
  ConsoleOptions options;
  options.programDirectory = dir.WithSeparator();
  options.logFile = path.string();
  options.logTimestamps = true;
  MemoryUi ui;
  testing::FakeClock clock;
  Console console(ui, clock, options);
  ASSERT_TRUE(console.LogFileOpen());
  console.AppendLog(" * Ordevan is connected *");
  // This entry brings a CR LF of its own and gets another one, so it ends in a blank line. Two
  // entries therefore make three lines in the file.
  console.AppendLog("     Firmware Version : 1.22 \r\n");
  const std::string file = ReadAll(path);
  EXPECT_EQ(console.Form().logText,
            " * Ordevan is connected *\r\n     Firmware Version : 1.22 \r\n\r\n");
  // Three lines, each "YYYY-MM-DDTHH:MM:SS.mmm+00:00" and the text.
  std::vector<std::string> lines;
  // Splits at the CR LF pairs. A last line without its pair fails the assertion, which also keeps
  // the loop from going on with a position computed from npos.
  for (std::size_t from = 0; from < file.size();) {
    const std::size_t end = file.find("\r\n", from);
    ASSERT_NE(end, std::string::npos);
    lines.push_back(file.substr(from, end - from));
    from = end + 2;
  }
  ASSERT_EQ(lines.size(), 3u) << file;
  const std::string texts[] = {" * Ordevan is connected *", "     Firmware Version : 1.22 ", ""};
  for (std::size_t i = 0; i < 3; ++i) {
    // The time takes 29 characters: ten for the date, the T at index 10, twelve from the hours to
    // the milliseconds, and six for the offset from index 23 on.
    ASSERT_GE(lines[i].size(), 29u) << lines[i];
    EXPECT_EQ(lines[i].substr(10, 1), "T") << lines[i];
    EXPECT_EQ(lines[i].substr(23, 6), "+00:00") << lines[i];
    // The space between time and text is written only where there is text, so a blank line ends
    // directly after the offset.
    EXPECT_EQ(lines[i].substr(29), texts[i].empty() ? "" : " " + texts[i]) << lines[i];
  }
}

TEST(LogFile, AnEntryOfSeveralLinesGivesEachTheSameTime) {
  Zone zone("UTC0");
  testing::TempDir dir;
  const auto path = dir.Path() / "station.log";
  LogFile log;
  ASSERT_TRUE(log.Open(path.string(), true, {}));
  // With the clock held at one moment every time in the file is known beforehand, and the whole
  // content can be compared at once.
  log.SetWallClock([] { return kMoment; });
  log.WriteLine("Fail!!\r\n");
  log.WriteLine("a\nb");
  const std::string t = "2024-05-06T12:03:27.118+00:00";
  // The first entry gives two lines, the text and a blank one, each with its time. In the second,
  // the bare line feed inside the text stays as it is, and the CR LF comes at the end of the
  // entry.
  EXPECT_EQ(ReadAll(path), t + " Fail!!\r\n" + t + "\r\n" + t + " a\n" + t + " b\r\n");
}

TEST(LogFile, AReopenAfterARotationWritesTheNextLinesToAFreshFile) {
  testing::TempDir dir;
  const auto path = dir.Path() / "console.log";
  const auto rotated = dir.Path() / "console.log.1";
  std::vector<std::string> told;
  LogFile log;
  ASSERT_TRUE(log.Open(path.string(), false, [&](const std::string& t) { told.push_back(t); }));
  log.WriteLine("before");
  // A rename leaves the open file open, so what is written next still lands in the same file, now
  // called console.log.1.
  std::filesystem::rename(path, rotated);
  log.WriteLine("after the move, before the request");
  // The request is just a flag. The next WriteLine acts on it before it writes its own text, so
  // "after the request" is already the first line of the fresh file.
  log.ReopenRequest().store(true);
  log.WriteLine("after the request");
  log.WriteLine("and on");
  EXPECT_EQ(ReadAll(rotated), "before\r\nafter the move, before the request\r\n");
  EXPECT_EQ(ReadAll(path), "after the request\r\nand on\r\n");
  EXPECT_TRUE(told.empty());
}

TEST(LogFile, AReopenThatFailsIsToldOnceAndTheOpenFileGoesOn) {
  testing::TempDir dir;
  const auto folder = dir.Path() / "logs";
  std::filesystem::create_directory(folder);
  const auto path = folder / "console.log";
  const auto moved = dir.Path() / "moved";
  std::vector<std::string> told;
  LogFile log;
  ASSERT_TRUE(log.Open(path.string(), false, [&](const std::string& t) { told.push_back(t); }));
  // The folder goes away: there is no path to open again (root may still write anywhere).
  std::filesystem::rename(folder, moved);
  // Both rounds ask for a reopen and both fail, as the folder is no longer at the path. The lines
  // must still arrive in the moved file, and the second failure must not be told again.
  for (int i = 0; i < 2; ++i) {
    log.ReopenRequest().store(true);
    log.WriteLine("line " + std::to_string(i));
  }
  EXPECT_EQ(ReadAll(moved / "console.log"), "line 0\r\nline 1\r\n");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], "The log file " + path.string() +
                         " could not be opened again.\nNo such file or directory\nThe console "
                         "goes on writing to the file it had open.");
}

}  // namespace
}  // namespace ordevan
