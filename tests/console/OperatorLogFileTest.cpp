// The operator log's copy in the --log-file: every line with its CR LF, and a write that fails
// told to the operator once while the console goes on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "console/Console.h"
#include "support/MemoryUi.h"
#include "support/FakeClock.h"
#include "support/TempDir.h"
#include "support/FileText.h"

namespace ordevan {
namespace {

ConsoleOptions WithLogFile(const testing::TempDir& dir, std::string logFile) {
  ConsoleOptions options;
  options.programDirectory = dir.WithSeparator();
  options.logFile = std::move(logFile);
  return options;
}

struct Station {
  // The console writes below dir, so the caller has to declare dir before the station and thereby
  // destroy it afterwards.
  Station(const testing::TempDir& dir, std::string logFile)
      : console(ui, clock, WithLogFile(dir, std::move(logFile))) {}
  // The clock and the user interface stand before the console because its constructor receives
  // them and members are initialised in declaration order.
  testing::FakeClock clock;
  MemoryUi ui;
  Console console;
};

using ordevan::testing::ReadAll;

TEST(OperatorLogFile, AFailedWriteIsToldOnceAndTheConsoleGoesOn) {
  // This Linux device opens like a normal file and answers each write with "no space left", so the
  // failure comes with the writes and not with the open. Where the device is absent the test is
  // skipped.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  testing::TempDir dir;
  Station s(dir, "/dev/full");
  ASSERT_TRUE(s.console.LogFileOpen());
  for (const char* line : {" * Ordevan is connected *", "Download  0%", "OK!!"}) {
    s.console.AppendLog(line);
  }
  EXPECT_EQ(s.console.Form().logText, " * Ordevan is connected *\r\nDownload  0%\r\nOK!!\r\n");
  const auto messages = s.ui.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].kind, MessageKind::Warning);
  EXPECT_NE(messages[0].text.find("The log file /dev/full could not be written."),
            std::string::npos)
      << messages[0].text;
  EXPECT_NE(messages[0].text.find("No space left on device"), std::string::npos)
      << messages[0].text;
}

TEST(OperatorLogFile, AWritableFileTakesEveryLineAndNothingIsTold) {
  testing::TempDir dir;
  const std::string path = (dir.Path() / "station.log").string();
  // The temporary stream closes at the end of the statement, so its text is in the file before the
  // console opens it. That text must survive, as the log is appended to.
  std::ofstream(path, std::ios::binary) << "earlier run\r\n";
  {
    // The inner block destroys the console before the file is read back.
    Station s(dir, path);
    s.console.AppendLog("Fail!!\r\n");
    s.console.AppendLog("next");
    EXPECT_TRUE(s.ui.Messages().empty());
  }
  EXPECT_EQ(ReadAll(path), "earlier run\r\nFail!!\r\n\r\nnext\r\n");
}

}  // namespace
}  // namespace ordevan
