#include <gtest/gtest.h>

#include "WindowFixture.h"

namespace ordevan::ui::testing {
namespace {

class ExecutionTest : public WindowTest {};

// The Execution commands reach the real handlers: connected to the simulated unit, Blank
// Check through its menu item fills the socket panel.
TEST_F(ExecutionTest, BlankCheckFromTheMenuReachesTheUnit) {
  Start(true);
  Action(command_id::kUsbConnect)->trigger();
  ASSERT_EQ(Unit().connected, 1);
  Frame().RefreshCommandStates();
  ASSERT_TRUE(Action(command_id::kBlankCheck)->isEnabled());
  Action(command_id::kBlankCheck)->trigger();
  for (const std::string& text : Form().socketTexts) EXPECT_EQ(text, "Success");
  EXPECT_NE(Form().logText.find(" [  Blank Check  ] "), std::string::npos);
  EXPECT_EQ(Unit().idle, 1);
}

}  // namespace
}  // namespace ordevan::ui::testing

#include <fstream>
#include <sstream>

namespace ordevan::ui::testing {
namespace {

TEST(WindowRecords, TheWindowLeavesACycleRecordPerOperation) {
  ordevan::testing::TempDir dir;
  StartOptions options;
  options.dataDir = dir.Path().string();
  options.ports = "";
  options.simulate = true;
  options.recordFile = (dir.Path() / "cycles.jsonl").string();
  OrdevanApp app;
  QString error;
  ASSERT_TRUE(app.InitInstance(options, &error)) << error.toStdString();
  app.Frame().Action(command_id::kUsbConnect)->trigger();
  ASSERT_EQ(app.GetConsole().Unit().connected, 1);
  app.Frame().RefreshCommandStates();
  app.Frame().Action(command_id::kBlankCheck)->trigger();
  app.Frame().Action(command_id::kErase)->trigger();
  std::ifstream in(options.recordFile);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("\"operation\":\"blank-check\",\"outcome\":\"ok\""), std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("\"operation\":\"erase\""), std::string::npos);
  // The operator log is the window's own, recording or not.
  EXPECT_NE(app.GetConsole().Form().logText.find(" [  Blank Check  ] "), std::string::npos);
}

}  // namespace
}  // namespace ordevan::ui::testing
