// Results read from the operator's seat, and a window that fits its screen: the glyphs of the
// socket tiles and of production mode's verdict measured in their own pictures, the form's rows
// closing up without overlapping when the window is made short, the status bar's line never
// widening the window, and the keyboard's way through the form.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <algorithm>
#include <set>
#include <vector>

#include "WindowFixture.h"
#include "window/CMelvanView.h"
#include "window/ResultPanel.h"
#include "window/SocketTile.h"

namespace ordevan::ui::testing {
namespace {

// Runs of picture rows (or columns) that hold ink: pixels far from the background, inside
// `inside`. Each run is [first, last].
struct InkRun {
  int first, last;
  int Size() const { return last - first + 1; }
};

bool Ink(QRgb p, QRgb background) {
  const int d = std::abs(qRed(p) - qRed(background)) + std::abs(qGreen(p) - qGreen(background)) +
                std::abs(qBlue(p) - qBlue(background));
  return d > 200;
}

std::vector<InkRun> InkRuns(const QImage& picture, const QRect& inside, bool rows) {
  const QRgb background = picture.pixel(inside.topLeft());
  std::vector<InkRun> runs;
  const int from = rows ? inside.top() : inside.left();
  const int to = rows ? inside.bottom() : inside.right();
  for (int i = from; i <= to; ++i) {
    bool ink = false;
    const int across = rows ? inside.left() : inside.top();
    const int end = rows ? inside.right() : inside.bottom();
    for (int j = across; j <= end && !ink; ++j) {
      ink = Ink(rows ? picture.pixel(j, i) : picture.pixel(i, j), background);
    }
    if (!ink) continue;
    if (!runs.empty() && runs.back().last == i - 1) {
      runs.back().last = i;
    } else {
      runs.push_back({i, i});
    }
  }
  return runs;
}

// The height of the ink between two columns.
int InkHeight(const QImage& picture, const QRect& inside, const InkRun& columns) {
  const QRect strip(columns.first, inside.top(), columns.Size(), inside.height());
  const std::vector<InkRun> rows = InkRuns(picture, strip, true);
  if (rows.empty()) return 0;
  return rows.back().last - rows.front().first + 1;
}

// A tile at its full size: the number with its tick or cross on one line, the word under it,
// every one at least 36 pixels tall.
TEST(ReadableResults, TileGlyphsAreAtLeast36PixelsTall) {
  const struct {
    TileState state;
    const char* word;
    bool shape;
  } cases[] = {{TileState::kIdle, "", false},
               {TileState::kRunning, "RUNNING", false},
               {TileState::kPass, "PASS", true},
               {TileState::kFail, "FAIL", true},
               {TileState::kUnknown, "UNKNOWN", false}};
  for (const auto& c : cases) {
    for (int socket : {1, 8}) {
      SCOPED_TRACE(std::string(c.word) + " " + std::to_string(socket));
      SocketTile tile(socket);
      tile.SetState(c.state, Operation::kProgram);
      EXPECT_EQ(tile.Word(), QString::fromLatin1(c.word));
      tile.resize(tile.sizeHint());
      EXPECT_EQ(tile.GlyphFont().pixelSize(), SocketTile::FullFont().pixelSize());
      const QImage picture = tile.grab().toImage().convertToFormat(QImage::Format_RGB32);
      // Inside the frame, whatever its weight.
      const QRect inside = picture.rect().adjusted(6, 6, -6, -6);
      const std::vector<InkRun> lines = InkRuns(picture, inside, true);
      ASSERT_EQ(lines.size(), *c.word ? 2u : 1u);
      for (const InkRun& line : lines) EXPECT_GE(line.Size(), SocketTile::kGlyphHeight);
      // The number, and the shape beside it, each as tall as a capital.
      const QRect firstLine(inside.left(), lines[0].first, inside.width(), lines[0].Size());
      const std::vector<InkRun> marks = InkRuns(picture, firstLine, false);
      ASSERT_EQ(marks.size(), c.shape ? 2u : 1u);
      for (const InkRun& mark : marks) {
        EXPECT_GE(InkHeight(picture, firstLine, mark), SocketTile::kGlyphHeight);
      }
    }
  }
  // A tile given less room than that draws smaller, never outside itself.
  SocketTile small(4);
  small.SetState(TileState::kRunning, Operation::kProgram);
  small.resize(small.sizeHint() / 2);
  EXPECT_LT(small.GlyphFont().pixelSize(), SocketTile::FullFont().pixelSize());
  const QImage picture = small.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const std::vector<InkRun> lines = InkRuns(picture, picture.rect().adjusted(3, 3, -3, -3), true);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_GT(lines.front().first, 3);
  EXPECT_LT(lines.back().last, picture.height() - 4);
}

// Production mode's verdict: PASS, or FAIL with the count and the failed sockets' numbers, in
// capitals and figures at least 48 pixels tall.
TEST(ReadableResults, TheProductionVerdictIsAtLeast48PixelsTall) {
  ResultPanel panel;
  panel.SetProduction(true);
  const struct {
    std::optional<uint8_t> mask;
    HandlerStatus status;
    const char* text;
  } cases[] = {{0x24, HandlerStatus::kSocketsFailed, "\u2718 FAIL 2: 3 6"},
               {0xFF, HandlerStatus::kSocketsFailed, "\u2718 FAIL 8: 1 2 3 4 5 6 7 8"},
               {0x00, HandlerStatus::kOk, "\u2714 PASS"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    panel.ShowResult(Operation::kVerify, PresentOutcome(Operation::kVerify, c.status, SocketMask::FromBits(*c.mask)));
    panel.resize(panel.sizeHint());
    panel.show();
    QLabel* verdict = panel.Verdict();
    EXPECT_EQ(verdict->text(), QString::fromUtf8(c.text));
    const QImage picture = verdict->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect inside = picture.rect().adjusted(5, 5, -5, -5);
    int tall = 0;
    const std::vector<InkRun> glyphs = InkRuns(picture, inside, false);
    ASSERT_GT(glyphs.size(), 2u);
    // After the tick or the cross: the words and the figures.
    for (std::size_t g = 1; g < glyphs.size(); ++g) {
      // The colon, two dots one over the other, is the one glyph meant to be short.
      const QRect strip(glyphs[g].first, inside.top(), glyphs[g].Size(), inside.height());
      if (InkRuns(picture, strip, true).size() == 2) continue;
      EXPECT_GE(InkHeight(picture, inside, glyphs[g]), ResultPanel::kProductionVerdictGlyphHeight)
          << glyphs[g].first;
      ++tall;
    }
    EXPECT_GE(tall, 3);
    panel.hide();
  }
}

struct Placed {
  QString name;
  QRect rect;
};

std::vector<Placed> ShownControls(CMelvanView& view) {
  std::vector<Placed> placed;
  for (QWidget* w : view.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (w->objectName().isEmpty() || w->isHidden()) continue;
    placed.push_back({w->objectName(), w->geometry()});
  }
  return placed;
}

void ExpectNoOverlaps(const std::vector<Placed>& controls, const QRect& form) {
  for (std::size_t i = 0; i < controls.size(); ++i) {
    EXPECT_TRUE(form.contains(controls[i].rect)) << controls[i].name.toStdString();
    for (std::size_t j = i + 1; j < controls.size(); ++j) {
      const QRect& a = controls[i].rect;
      const QRect& b = controls[j].rect;
      if (!a.intersects(b)) continue;
      EXPECT_TRUE(a.contains(b) || b.contains(a))
          << controls[i].name.toStdString() << " overlaps " << controls[j].name.toStdString();
    }
  }
}

// Made short, the form closes up its rows: every control keeps its column, width and height,
// the rows stay in line, nothing overlaps; it never grows past its own size.
TEST_F(WindowTest, AShortFormClosesUpItsRowsWithoutOverlapping) {
  CMelvanView& view = View();
  const QSize own = view.FormSize();
  EXPECT_EQ(view.maximumSize(), own);
  const int least = view.minimumSizeHint().height();
  EXPECT_LT(least, own.height());
  std::map<QString, QRect> ownPlaces;
  for (const Placed& p : ShownControls(view)) ownPlaces[p.name] = p.rect;
  for (const int height : {least, (least + own.height()) / 2}) {
    SCOPED_TRACE(height);
    view.resize(own.width(), height);
    ASSERT_EQ(view.height(), height);
    const std::vector<Placed> controls = ShownControls(view);
    ExpectNoOverlaps(controls, QRect(QPoint(0, 0), view.size()));
    for (const Placed& p : controls) {
      const QRect& mine = ownPlaces.at(p.name);
      EXPECT_EQ(p.rect.left(), mine.left()) << p.name.toStdString();
      EXPECT_EQ(p.rect.width(), mine.width()) << p.name.toStdString();
      EXPECT_LE(p.rect.top(), mine.top()) << p.name.toStdString();
      if (!p.name.startsWith(QLatin1String("group_")) && p.name != QLatin1String("edit_1000")) {
        EXPECT_EQ(p.rect.height(), mine.height()) << p.name.toStdString();
      }
    }
    // A label stays beside its box.
    for (const auto& [label, box] : {std::pair{"label_1007", "edit_1010"}, {"label_1188", "edit_1195"},
                                     {"label_1305", "edit_1180"}}) {
      const QRect l = view.findChild<QWidget*>(QString::fromLatin1(label))->geometry();
      const QRect b = view.findChild<QWidget*>(QString::fromLatin1(box))->geometry();
      EXPECT_EQ(l.top() - b.top(), ownPlaces.at(QString::fromLatin1(label)).top() -
                                       ownPlaces.at(QString::fromLatin1(box)).top())
          << label;
    }
  }
  view.resize(own.width() + 50, own.height() + 50);
  EXPECT_EQ(view.size(), own);
}

// The window manager may make the window as small as it allows: nothing overlaps there. Made
// smaller still (a manager that ignores the minimum), the workspace scrolls instead.
TEST_F(WindowTest, AWindowShrunkByItsManagerNeverOverlaps) {
  Frame().resize(Frame().minimumSize());
  QCoreApplication::processEvents();
  const QRect window(QPoint(0, 0), Frame().size());
  const std::vector<Placed> controls = ShownControls(View());
  ExpectNoOverlaps(controls, QRect(QPoint(0, 0), View().size()));
  const QRect workspace(Frame().Workspace()->mapTo(&Frame(), QPoint(0, 0)),
                        Frame().Workspace()->size());
  const QRect form(View().mapTo(&Frame(), QPoint(0, 0)), View().size());
  const QRect results(Frame().Results()->mapTo(&Frame(), QPoint(0, 0)), Frame().Results()->size());
  const QRect status(Frame().StatusBar()->mapTo(&Frame(), QPoint(0, 0)), Frame().StatusBar()->size());
  EXPECT_TRUE(window.contains(workspace));
  EXPECT_TRUE(workspace.contains(form));
  EXPECT_TRUE(workspace.contains(results));
  EXPECT_FALSE(form.intersects(results));
  EXPECT_TRUE(window.contains(status));
  EXPECT_FALSE(status.intersects(workspace));

  Frame().layout()->setSizeConstraint(QLayout::SetNoConstraint);
  Frame().setMinimumSize(1, 1);
  Frame().resize(Frame().width(), Frame().height() / 2);
  QCoreApplication::processEvents();
  auto* area = qobject_cast<QScrollArea*>(Frame().Workspace());
  ASSERT_NE(area, nullptr);
  EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
  EXPECT_GE(View().height(), View().minimumSizeHint().height());
  ExpectNoOverlaps(ShownControls(View()), QRect(QPoint(0, 0), View().size()));
}

// However long the status bar's line, the window needs no more width for it and Abort keeps its
// place; the line is told whole to whoever reads it.
TEST_F(WindowTest, ALongStatusLineNeverWidensTheWindow) {
  const int before = Frame().minimumSizeHint().width();
  const QString line = QStringLiteral("Download: ") + QString(300, QLatin1Char('x'));
  Frame().ShowActivity(line);
  QCoreApplication::processEvents();
  EXPECT_EQ(Frame().ActivityPane()->text(), line);
  EXPECT_EQ(Frame().ActivityPane()->toolTip(), line);
  EXPECT_LE(Frame().minimumSizeHint().width(), before);
  EXPECT_LE(Frame().ActivityPane()->geometry().right(), Frame().StatusBar()->width());
}

// The keyboard's way through the form: the first stop has the focus, shown, from the start;
// Tab passes by every box that only shows a value, and by the socket boxes.
TEST_F(WindowTest, TabReachesWhatCanBeChangedAndTheFirstFocusShows) {
  Activate();
  EXPECT_EQ(QApplication::focusWidget(), View().Edit(ctl::kStartAddress));
  EXPECT_TRUE(Frame().testAttribute(Qt::WA_KeyboardFocusChange));
  std::set<QWidget*> reached;
  for (int i = 0; i < 60; ++i) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    reached.insert(focus);
    QTest::keyClick(focus, Qt::Key_Tab);
  }
  for (QWidget* w : reached) {
    const auto* edit = qobject_cast<QLineEdit*>(w);
    EXPECT_FALSE(edit && edit->isReadOnly()) << w->objectName().toStdString();
    EXPECT_EQ(qobject_cast<QPlainTextEdit*>(w), nullptr) << w->objectName().toStdString();
    EXPECT_EQ(qobject_cast<SocketTile*>(w), nullptr) << w->objectName().toStdString();
  }
  for (QWidget* w : {View().Control(ctl::kStartAddress), View().Control(ctl::kEndAddress),
                     View().Control(ctl::kClearCount), View().Control(ctl::kPasswordChange),
                     View().Control(ctl::kKeyLock), View().Control(ctl::kAutoChipErase)}) {
    EXPECT_TRUE(reached.count(w)) << w->objectName().toStdString();
  }
  // A box that only shows a value still gives its text to a click, for copying.
  EXPECT_EQ(View().Edit(ctl::kSettingChecksum)->focusPolicy(), Qt::ClickFocus);
  EXPECT_EQ(View().Edit(ctl::kSocket1)->focusPolicy(), Qt::ClickFocus);
}

// The form's buttons have Alt letters: Alt+C is Clear Count, Alt+W Password Change.
TEST_F(WindowTest, TheFormsButtonsAnswerTheirAltLetters) {
  std::vector<int> ran;
  for (int id : {ctl::kClearCount, ctl::kPasswordChange}) {
    Frame().SetHandler(id, [&ran, id] { ran.push_back(id); });
  }
  Activate();
  // A button pressed with its letter is shown going down and comes up a moment later.
  QTest::keyClick(&Frame(), Qt::Key_C, Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ran.size() == 1; }, 5000));
  QTest::keyClick(&Frame(), Qt::Key_W, Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ran.size() == 2; }, 5000));
  EXPECT_EQ(ran, (std::vector<int>{ctl::kClearCount, ctl::kPasswordChange}));
}

}  // namespace
}  // namespace ordevan::ui::testing
