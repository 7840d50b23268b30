/*
 * Checks what the console writes to its form without any port: the log text, the state after
 * OnInitialUpdate and the progress indicator. Each test builds its own Fixture, whose MemoryUi
 * records what would have been shown.
 */
#include <gtest/gtest.h>

#include "catalogue/DeviceSelectionHandlers.h"
#include "console/Console.h"
#include "support/MemoryUi.h"
#include "support/FakeClock.h"
#include "support/TempDir.h"

namespace ordevan {
namespace {

// The console is built from the three members above it, so it has to stay last: it is then
// constructed after them and destroyed before them.
struct Fixture {
  testing::FakeClock clock;
  MemoryUi ui;
  testing::TempDir dir;
  Console console{ui, clock, ConsoleOptions{{}, dir.WithSeparator(), {}}};
};

TEST(Form, AppendLogAddsCrLfToEveryLine) {
  Fixture f;
  // The CRLF inside the text is kept and another is added, which leaves an empty line before the
  // next entry.
  f.console.AppendLog("Fail!!\r\n");
  f.console.AppendLog("next");
  EXPECT_EQ(f.console.Form().logText, "Fail!!\r\n\r\nnext\r\n");
}

TEST(Form, AppendLogShowsTheFormValues) {
  Fixture f;
  const int before = f.ui.Shows();
  f.console.AppendLog("x");
  EXPECT_EQ(f.ui.Shows(), before + 1);
}

TEST(Form, InitialUpdateSetsTheStartState) {
  Fixture f;
  f.console.Unit().image.sourceFilePath = "stale";
  OnInitialUpdate(f.console);
  const FormTexts& form = f.console.Form();
  const UnitState& state = f.console.Unit();
  EXPECT_EQ(state.idle, 1);
  EXPECT_TRUE(state.image.sourceFilePath.empty());
  for (int i = 0; i < 8; ++i) EXPECT_EQ(form.socketTexts[i], "Socket #" + std::to_string(i + 1));
  for (int v : state.options) EXPECT_EQ(v, 0);
  EXPECT_TRUE(form.logText.empty());
  EXPECT_EQ(f.console.Frame().connectionPane, "Disconnected");
}

TEST(Form, ProgressIndicatorIsReleasedOnEveryWayOut) {
  Fixture f;
  {
    // The inner block ends the scope's lifetime: its destructor releases the indicator and sets
    // the status back to Ready.
    ProgressScope progress(f.console.Ui(), Operation::kDownload, "Download    ");
    progress.Show(9, "Download  9%");
    EXPECT_TRUE(f.ui.ProgressActive());
  }
  EXPECT_FALSE(f.ui.ProgressActive());
  const std::vector<std::string> expect{"Download    ", "Download  9%", "Ready"};
  EXPECT_EQ(f.ui.StatusTexts(), expect);
}

}  // namespace
}  // namespace ordevan
