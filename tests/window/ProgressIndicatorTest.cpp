// The status-bar progress indicator: where the bar goes, and what the pane shows.
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>

#include "WindowFixture.h"
#include "window/CProgressIndicator.h"
#include "window/ProgressGeometry.h"

namespace ordevan::ui::testing {
namespace {

// Checks the progress bar twice over: first as plain arithmetic on rectangles, then as a widget in
// the real status bar. The widget tests send begin, update and end events through the window and
// compare the bar with the caption's width and the pane's geometry at that moment. A begin creates
// the indicator, an update moves it along with its caption, and an end takes it away and puts
// "Ready" back.
TEST(ProgressGeometryTest, BarSitsRightOfTheCaptionOverItsShareOfThePane) {
  // The left edge is the caption's width plus four blanks, and the pane's own left edge does not
  // enter: 60 + 4 * 4 = 76. The size is a percentage of what remains to the right: at 50 it is
  // (401 - 76) * 50 / 100 = 162 after truncation, so the bar ends at 238. A left edge beyond the
  // pane gives right equal to left, never a negative width.
  const struct {
    const char* what;
    int caption, blank;
    PaneRect pane;
    int size;
    PaneRect bar;
  } cases[] = {
      {"whole share", 60, 4, {2, 3, 400, 23}, 100, {76, 5, 400, 21}},
      {"half share, integer arithmetic", 60, 4, {2, 3, 401, 23}, 50, {76, 5, 238, 21}},
      {"caption wider than the pane: no width", 500, 4, {2, 3, 400, 23}, 100, {516, 5, 516, 21}},
      {"caption up to the pane's edge", 384, 4, {2, 3, 400, 23}, 100, {400, 5, 400, 21}},
      {"pane under ten pixels: no inset", 10, 3, {0, 0, 100, 9}, 100, {22, 0, 100, 9}},
      {"inset is a tenth of the height each side", 10, 3, {0, 10, 100, 40}, 100, {22, 13, 100, 37}},
  };
  for (const auto& c : cases) {
    const PaneRect got = ProgressBarRect(c.caption, c.blank, c.pane, c.size);
    EXPECT_EQ(got, c.bar) << c.what << ": " << got.left << "," << got.top << "," << got.right
                          << "," << got.bottom;
  }
}

ProgressEvent Event(ProgressPhase phase, std::string text = {}, int percent = 0) {
  ProgressEvent e;
  e.operation = Operation::kDownload;
  e.phase = phase;
  e.percent = percent;
  e.text = std::move(text);
  return e;
}

TEST_F(WindowTest, IndicatorShowsCaptionAndBarThenReady) {
  Frame().resize(800, Frame().height());
  // Geometry is settled by queued resize and layout events, so they have to run before the pane is
  // measured.
  QCoreApplication::processEvents();
  Ui().ShowProgress(Event(ProgressPhase::kBegin, "Download    "));
  CProgressIndicator* bar = Ui().Progress();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->parentWidget(), Frame().statusBar());
  EXPECT_EQ(Frame().MessagePaneText(), QStringLiteral("Download    "));
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->maximum(), 100);
  EXPECT_EQ(bar->value(), 0);

  const QFontMetrics fm = Frame().statusBar()->fontMetrics();
  const QRect pane = Frame().MessagePane()->geometry();
  // The expected position is computed from the status bar's own font, since text widths differ
  // between machines and a fixed number would not hold.
  EXPECT_EQ(bar->x(), fm.horizontalAdvance(QStringLiteral("Download    ")) +
                          4 * fm.horizontalAdvance(QLatin1Char(' ')));
  EXPECT_EQ(bar->x() + bar->width(), pane.x() + pane.width());
  EXPECT_EQ(bar->y(), pane.y() + pane.height() / 10);

  Ui().ShowProgress(Event(ProgressPhase::kUpdate, "Download 45%", 45));
  EXPECT_EQ(bar->value(), 45);
  EXPECT_EQ(Frame().MessagePaneText(), QStringLiteral("Download 45%"));
  // A new caption has a new width, so an update has to move the bar as well as set its value.
  EXPECT_EQ(bar->x(), fm.horizontalAdvance(QStringLiteral("Download 45%")) +
                          4 * fm.horizontalAdvance(QLatin1Char(' ')));

  // The bar follows the pane when the window changes size.
  Frame().resize(900, Frame().height());
  QCoreApplication::processEvents();
  const QRect wider = Frame().MessagePane()->geometry();
  EXPECT_EQ(bar->x() + bar->width(), wider.x() + wider.width());

  Ui().ShowProgress(Event(ProgressPhase::kEnd));
  // From here on the local pointer must not be used. The status bar may hold no progress bar as
  // soon as the call returns, not merely after later events.
  EXPECT_EQ(Ui().Progress(), nullptr);
  EXPECT_TRUE(Frame().statusBar()->findChildren<QProgressBar*>().isEmpty());
  EXPECT_EQ(Frame().MessagePaneText(), QStringLiteral("Ready"));
}

// The console's own indicator object ends the same way on every return path.
TEST_F(WindowTest, ConsoleIndicatorPutsReadyBackWhenItGoes) {
  {
    // The constructor shows the indicator and the destructor ends it, so the inner block's closing
    // brace is the step under test. No explicit end is sent.
    ProgressScope progress(Con().Ui(), Operation::kFileChecksum, "Checksum    ");
    ASSERT_NE(Ui().Progress(), nullptr);
    progress.Show(10, "Checksum    ");
    EXPECT_EQ(Frame().MessagePaneText(), QStringLiteral("Checksum    "));
  }
  EXPECT_EQ(Frame().MessagePaneText(), QStringLiteral("Ready"));
  EXPECT_EQ(Ui().Progress(), nullptr);
}

TEST_F(WindowTest, CaptionWiderThanThePaneLeavesNoBar) {
  Ui().ShowProgress(Event(ProgressPhase::kBegin, std::string(400, 'W')));
  ASSERT_NE(Ui().Progress(), nullptr);
  // The indicator still exists, with width 0, so later updates and the end find the object they
  // expect.
  EXPECT_EQ(Ui().Progress()->width(), 0);
  Ui().ShowProgress(Event(ProgressPhase::kEnd));
}

}  // namespace
}  // namespace ordevan::ui::testing
