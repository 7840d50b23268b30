#include <gtest/gtest.h>

#include "WindowFixture.h"

namespace ordevan::ui::testing {
namespace {

class ExecutionTest : public WindowTest {};

// The Execution commands reach the real handlers: connected to the simulated unit, Blank
// Check through its menu item fills the socket panel.
TEST_F(ExecutionTest, BlankCheckFromTheMenuReachesTheUnit) {
  Start(true);
  Action(cmd::kUsbConnect)->trigger();
  ASSERT_EQ(Form().connected, 1);
  Frame().RefreshCommandStates();
  ASSERT_TRUE(Action(cmd::kBlankCheck)->isEnabled());
  Action(cmd::kBlankCheck)->trigger();
  for (const std::string& text : Form().socketTexts) EXPECT_EQ(text, "Success");
  EXPECT_NE(Form().logText.find(" [  Blank Check  ] "), std::string::npos);
  EXPECT_EQ(Form().idle, 1);
}

}  // namespace
}  // namespace ordevan::ui::testing
