// The real program on a virtual X server, connected to its simulated unit: the picture of its
// window against the form layout, at the scale factors of ordinary and high-resolution screens.
// The program leaves a screenshot and the rectangles of the form's controls and toolbar items,
// taken at the same moment; every control of the layout must be there, in its place, inside the
// window, clear of the bars and of every other control, and the white boxes must look white in
// the picture; every toolbar button and selector must be shown in its bar, none of them pushed
// into the bar's overflow. Nothing here compares pixels exactly: fonts and styles differ from
// machine to machine.
#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRect>
#include <QSet>
#include <algorithm>
#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "window/CMelvanView.h"
#include "window/CommandTable.h"
#include "support/TempDir.h"
#include "support/FileText.h"

namespace ordevan::ui::testing {
namespace {

struct Control {
  QString name;
  QString text;
  QRect rect;
  bool visible = false;
};

struct ToolbarItem {
  QString toolbar;
  QString name;
  QRect rect;
  bool visible = false;
};

struct ProgramResult {
  int status = -1;
  std::string output;  // the program's and xvfb-run's own lines
  std::string log;
  QImage picture;
  QSize window;
  QRect frame;   // the window with the window manager's frame, in the screen's coordinates
  QRect screen;  // the screen's room for windows
  double dpr = 1;
  QRect form;
  DialogUnits units;
  std::map<QString, QRect> bars;
  std::vector<Control> controls;
  std::vector<ToolbarItem> toolbarItems;
};

using ordevan::testing::ReadAll;

QRect RectOf(const QJsonObject& o) {
  return QRect(o["x"].toInt(), o["y"].toInt(), o["w"].toInt(), o["h"].toInt());
}

ProgramResult RunProgram(const std::string& scale, const std::string& extra = {}) {
  ProgramResult r;
  const ordevan::testing::TempDir dir;
  const std::string d = dir.Path().string();
  const std::string picture = d + "/window.png", layout = d + "/window.json",
                    log = d + "/log", output = d + "/output";
  // The screen given explicitly: the default depth differs between versions of the wrapper.
  // The same screen at every scale, as an operator's screen is; the profile of this run only,
  // so that no window size remembered elsewhere changes the picture.
  const std::string command =
      "xvfb-run -a -s '-screen 0 1920x1080x24' env QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=" +
      scale + " XDG_CONFIG_HOME='" + d + "' '" + std::string(ORDEVAN_PROGRAM) +
      "' --simulate --connect --data-dir '" + d +
      "' --log-file '" + log + "' --screenshot '" + picture + "' --layout-json '" + layout +
      "' --quit-after-screenshot --quit-after-ms 60000 " + extra + " >'" + output + "' 2>&1";
  const int status = std::system(command.c_str());
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.output = ReadAll(output);
  r.log = ReadAll(log);
  r.picture = QImage(QString::fromStdString(picture)).convertToFormat(QImage::Format_RGB32);
  const std::string json = ReadAll(layout);
  const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
  const QJsonObject window = root["window"].toObject();
  r.window = QSize(window["w"].toInt(), window["h"].toInt());
  r.frame = RectOf(window["frame"].toObject());
  r.screen = RectOf(window["screen"].toObject());
  r.dpr = window["dpr"].toDouble(1);
  const QJsonObject form = root["form"].toObject();
  r.form = RectOf(form);
  r.units = DialogUnits{form["baseX"].toInt(), form["baseY"].toInt()};
  for (const QJsonValue& v : root["bars"].toArray()) {
    r.bars[v.toObject()["name"].toString()] = RectOf(v.toObject());
  }
  for (const QJsonValue& v : root["controls"].toArray()) {
    const QJsonObject o = v.toObject();
    r.controls.push_back(
        {o["name"].toString(), o["text"].toString(), RectOf(o), o["visible"].toBool()});
  }
  for (const QJsonValue& v : root["toolbar_items"].toArray()) {
    const QJsonObject o = v.toObject();
    r.toolbarItems.push_back(
        {o["toolbar"].toString(), o["name"].toString(), RectOf(o), o["visible"].toBool()});
  }
  return r;
}

// One run of the program per scale for all the checks below.
const ProgramResult& ProgramRun(const std::string& scale) {
  static std::map<std::string, ProgramResult> runs;
  auto it = runs.find(scale);
  if (it == runs.end()) it = runs.emplace(scale, RunProgram(scale)).first;
  return it->second;
}

QString NameOf(const FormControlItem& item) {
  switch (item.kind) {
    case ControlKind::Label:
    case ControlKind::SocketNumber: return QStringLiteral("label_%1").arg(item.id);
    case ControlKind::CheckBox:
    case ControlKind::HiddenCheckBox: return QStringLiteral("check_%1").arg(item.id);
    case ControlKind::PushButton: return QStringLiteral("button_%1").arg(item.id);
    default: return QStringLiteral("edit_%1").arg(item.id);
  }
}

// The control the program reported for an item of the layout; group boxes go by their title.
const Control* Find(const ProgramResult& run, const FormControlItem& item) {
  for (const Control& c : run.controls) {
    const bool match = item.kind == ControlKind::GroupBox
                           ? c.name.startsWith(QLatin1String("group_")) &&
                                 c.text == QLatin1String(item.text)
                           : c.name == NameOf(item);
    if (match) return &c;
  }
  return nullptr;
}

std::string Describe(const Control& c) {
  return QStringLiteral("%1 (%2,%3 %4x%5)")
      .arg(c.name)
      .arg(c.rect.x())
      .arg(c.rect.y())
      .arg(c.rect.width())
      .arg(c.rect.height())
      .toStdString();
}

class LayoutUnderXvfb : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const ProgramResult& run = R();
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_FALSE(run.picture.isNull()) << "no screenshot\n" << run.output;
    ASSERT_FALSE(run.controls.empty()) << "no layout\n" << run.output;
  }
  const ProgramResult& R() { return ProgramRun(GetParam()); }
};

TEST_P(LayoutUnderXvfb, TheProgramConnectedBeforeThePicture) {
  EXPECT_NE(R().log.find(" * Ordevan is connected *\r\n"), std::string::npos) << R().log;
}

// The whole window, with its status bar (and Abort in it), lies on the screen: a screen of
// 1920 x 1080 pixels at every scale, which at twice the scale leaves 960 x 540 to lay out in.
TEST_P(LayoutUnderXvfb, TheWholeWindowLiesOnTheScreen) {
  ASSERT_FALSE(R().screen.isEmpty());
  EXPECT_TRUE(R().screen.contains(R().frame))
      << R().frame.x() << "," << R().frame.y() << " " << R().frame.width() << "x"
      << R().frame.height();
  EXPECT_EQ(R().frame.size(), R().window);  // no window manager here
}

// Every control of the layout is there, where the layout puts it in the form's dialog units,
// and shown (the Auto Hard Lock box stays hidden); nothing else sits on the form. Where the
// screen gives the form its own height (always at the ordinary scale) every place is the
// layout's; where it does not, the rows have closed up: each control keeps its column, its
// width and its height.
TEST_P(LayoutUnderXvfb, EveryControlOfTheLayoutIsInItsPlaceAndShown) {
  const DialogUnits& u = R().units;
  ASSERT_GT(u.baseX, 0);
  ASSERT_GT(u.baseY, 0);
  const QSize own(u.X(kFormWidthDlu), u.Y(kFormHeightDlu));
  const bool ownSize = R().form.size() == own;
  if (std::string(GetParam()) == "1" || std::string(GetParam()) == "1.5") {
    EXPECT_TRUE(ownSize);
  }
  EXPECT_EQ(R().form.width(), own.width());
  EXPECT_LE(R().form.height(), own.height());
  for (const FormControlItem& item : FormLayout()) {
    SCOPED_TRACE(item.kind == ControlKind::GroupBox ? item.text : NameOf(item).toStdString());
    const Control* c = Find(R(), item);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->visible, item.kind != ControlKind::HiddenCheckBox);
    const QRect expected =
        u.Rect(item.x, item.y, item.width, item.height).translated(R().form.topLeft());
    EXPECT_EQ(c->rect.left(), expected.left());
    if (ownSize) {
      EXPECT_EQ(c->rect.top(), expected.top());
      EXPECT_EQ(c->rect.height(), expected.height());
    } else if (item.kind != ControlKind::GroupBox && item.kind != ControlKind::Log) {
      EXPECT_EQ(c->rect.height(), expected.height());
      EXPECT_LE(c->rect.top(), expected.top());
    }
    // Labels and check boxes widen to their text where the font needs it, never narrow.
    if (item.kind == ControlKind::Label || item.kind == ControlKind::CheckBox ||
        item.kind == ControlKind::HiddenCheckBox) {
      EXPECT_GE(c->rect.width(), expected.width());
    } else {
      EXPECT_EQ(c->rect.width(), expected.width());
    }
  }
  EXPECT_EQ(R().controls.size(), FormLayout().size());
}

TEST_P(LayoutUnderXvfb, NoTwoShownControlsOverlapUnlessOneHoldsTheOther) {
  const auto& controls = R().controls;
  int pairs = 0;
  for (std::size_t i = 0; i < controls.size(); ++i) {
    for (std::size_t j = i + 1; j < controls.size(); ++j) {
      const Control& a = controls[i];
      const Control& b = controls[j];
      if (!a.visible || !b.visible) continue;
      ++pairs;
      if (!a.rect.intersects(b.rect)) continue;
      EXPECT_TRUE(a.rect.contains(b.rect) || b.rect.contains(a.rect))
          << Describe(a) << " overlaps " << Describe(b);
    }
  }
  EXPECT_GT(pairs, 0);
}

// Inside the window, inside the form, and the form clear of the menu bar, the toolbars and the
// status bar, which all lie inside the window too.
TEST_P(LayoutUnderXvfb, EveryControlLiesInsideTheFormAndTheWindow) {
  const QRect window(QPoint(0, 0), R().window);
  EXPECT_TRUE(window.contains(R().form));
  for (const Control& c : R().controls) {
    if (!c.visible) continue;
    EXPECT_TRUE(window.contains(c.rect)) << Describe(c);
    EXPECT_TRUE(R().form.contains(c.rect)) << Describe(c);
  }
  for (const char* bar : {"menu_bar", "main_toolbar", "selector_toolbar", "status_bar", "results"}) {
    const auto it = R().bars.find(QString::fromLatin1(bar));
    ASSERT_NE(it, R().bars.end()) << bar;
    EXPECT_TRUE(window.contains(it->second)) << bar;
    EXPECT_FALSE(it->second.intersects(R().form)) << bar;
  }
  // The verdict lies between the form and the status bar, as wide as the form; where the
  // screen is too short for that, beside the form.
  const QRect results = R().bars.at(QStringLiteral("results"));
  EXPECT_FALSE(results.intersects(R().bars.at(QStringLiteral("status_bar"))));
  if (results.top() > R().form.bottom()) {
    EXPECT_EQ(results.width(), R().form.width());
  } else {
    EXPECT_GT(results.left(), R().form.right());
    EXPECT_GE(results.top(), R().form.top());
    EXPECT_NE(std::string(GetParam()), "1");
  }
  // Nothing had to scroll: the workspace holds the form and the verdict whole.
  ASSERT_TRUE(R().bars.count(QStringLiteral("workspace")));
  const QRect workspace = R().bars.at(QStringLiteral("workspace"));
  EXPECT_TRUE(window.contains(workspace));
  EXPECT_TRUE(workspace.contains(R().form));
  EXPECT_TRUE(workspace.contains(results));
}

// The share of a rectangle's pixels (its frame left out) that are white or nearly so.
double WhiteShare(const QImage& picture, QRect rect) {
  rect = rect.adjusted(3, 3, -3, -3).intersected(picture.rect());
  if (rect.isEmpty()) return 0;
  long white = 0;
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) {
      const QRgb p = picture.pixel(x, y);
      if (qRed(p) >= 245 && qGreen(p) >= 245 && qBlue(p) >= 245) ++white;
    }
  }
  return double(white) / double(rect.width() * rect.height());
}

QRect InPicture(const QRect& rect, double dpr) {
  return QRect(int(rect.x() * dpr), int(rect.y() * dpr), int(rect.width() * dpr),
               int(rect.height() * dpr));
}

TEST_P(LayoutUnderXvfb, ThePictureIsTheWindowWithItsWhiteBoxesWhite) {
  const QImage& picture = R().picture;
  EXPECT_EQ(picture.size(), (R().window * R().dpr));
  for (const FormControlItem& item : FormLayout()) {
    const Control* c = Find(R(), item);
    ASSERT_NE(c, nullptr);
    if (!c->visible) continue;
    const QRect rect = InPicture(c->rect, R().dpr);
    // Every shown control drew something: a frame, a text, a box.
    QSet<QRgb> colours;
    for (int y = rect.top(); y <= rect.bottom() && colours.size() < 2; ++y) {
      for (int x = rect.left(); x <= rect.right() && colours.size() < 2; ++x) {
        colours.insert(picture.pixel(x, y));
      }
    }
    EXPECT_GE(colours.size(), 2) << Describe(*c) << " is blank in the picture";
    const double share = WhiteShare(picture, rect);
    if (item.kind == ControlKind::WhiteEdit || item.kind == ControlKind::Log) {
      EXPECT_GE(share, 0.6) << Describe(*c);
    }
    // The grey read-only box shows the check can tell white from grey.
    if (item.kind == ControlKind::ReadOnlyEdit) {
      EXPECT_LT(share, 0.2) << Describe(*c);
    }
  }
}

// Left to right, what each toolbar holds; the selectors by their own names.
std::vector<std::pair<QString, QString>> ExpectedToolbarItems() {
  std::vector<std::pair<QString, QString>> items;
  const QString main = QStringLiteral("toolbar_128"), selectors = QStringLiteral("toolbar_134");
  for (int id : MainToolbarLayout()) {
    if (id != 0) items.emplace_back(main, QStringLiteral("command_%1").arg(id));
  }
  for (const char* name : {"command_32918", "combo_1446", "command_32842", "combo_1448",
                           "command_32844", "combo_1449"}) {
    items.emplace_back(selectors, QString::fromLatin1(name));
  }
  return items;
}

std::string Describe(const ToolbarItem& t) {
  return QStringLiteral("%1 in %2 (%3,%4 %5x%6)")
      .arg(t.name, t.toolbar)
      .arg(t.rect.x())
      .arg(t.rect.y())
      .arg(t.rect.width())
      .arg(t.rect.height())
      .toStdString();
}

// Every button and selector sits in its own bar, shown, inside the window, and drew something;
// no bar had to open its overflow.
TEST_P(LayoutUnderXvfb, EveryToolbarButtonAndSelectorIsShownInItsBar) {
  const QRect window(QPoint(0, 0), R().window);
  for (const auto& [toolbar, name] : ExpectedToolbarItems()) {
    SCOPED_TRACE(name.toStdString());
    const auto it = std::find_if(R().toolbarItems.begin(), R().toolbarItems.end(),
                                 [&](const ToolbarItem& t) { return t.name == name; });
    ASSERT_NE(it, R().toolbarItems.end());
    EXPECT_EQ(it->toolbar, toolbar);
    EXPECT_TRUE(it->visible) << Describe(*it);
    const QString bar = toolbar == QLatin1String("toolbar_128") ? QStringLiteral("main_toolbar")
                                                               : QStringLiteral("selector_toolbar");
    ASSERT_TRUE(R().bars.count(bar));
    EXPECT_TRUE(R().bars.at(bar).contains(it->rect)) << Describe(*it);
    EXPECT_TRUE(window.contains(it->rect)) << Describe(*it);
    const QRect rect = InPicture(it->rect, R().dpr);
    QSet<QRgb> colours;
    for (int y = rect.top(); y <= rect.bottom() && colours.size() < 2; ++y) {
      for (int x = rect.left(); x <= rect.right() && colours.size() < 2; ++x) {
        colours.insert(R().picture.pixel(x, y));
      }
    }
    EXPECT_GE(colours.size(), 2) << Describe(*it) << " is blank in the picture";
  }
  for (const ToolbarItem& t : R().toolbarItems) {
    if (t.name == QLatin1String("overflow")) EXPECT_FALSE(t.visible) << Describe(t);
  }
}

TEST_P(LayoutUnderXvfb, NoTwoToolbarItemsOverlap) {
  const auto& items = R().toolbarItems;
  for (std::size_t i = 0; i < items.size(); ++i) {
    for (std::size_t j = i + 1; j < items.size(); ++j) {
      if (!items[i].visible || !items[j].visible) continue;
      EXPECT_FALSE(items[i].rect.intersects(items[j].rect))
          << Describe(items[i]) << " overlaps " << Describe(items[j]);
    }
  }
}

// The README's picture: the window after a Verify in which sockets 3 and 6 failed, at the
// ordinary scale and at twice it. The failed boxes are red, the others green, the verdict red.
class VerifyPictureUnderXvfb : public ::testing::TestWithParam<const char*> {
 protected:
  static const ProgramResult& Run(const std::string& scale) {
    static std::map<std::string, ProgramResult> runs;
    auto it = runs.find(scale);
    if (it == runs.end()) {
      it = runs.emplace(scale, RunProgram(scale, "--simulate-fault VERIFY:mask=0x24 --press 32772"))
               .first;
    }
    return it->second;
  }
  const ProgramResult& R() { return Run(GetParam()); }
};

QRgb Background(const QImage& picture, const QRect& box) {
  // Beside the text, inside the frame.
  return picture.pixel(box.left() + box.width() / 10, box.top() + box.height() / 2);
}

TEST_P(VerifyPictureUnderXvfb, FailedSocketsAreRedAndThePassedOnesGreen) {
  ASSERT_EQ(R().status, 0) << R().output;
  ASSERT_FALSE(R().picture.isNull()) << R().output;
  EXPECT_NE(R().log.find(" [  Verify  ] \r\n   complete!!\r\n"), std::string::npos) << R().log;
  for (int socket = 1; socket <= 8; ++socket) {
    SCOPED_TRACE(socket);
    const auto it = std::find_if(R().controls.begin(), R().controls.end(), [&](const Control& c) {
      return c.name == QStringLiteral("edit_%1").arg(ctl::kSocket1 + socket - 1);
    });
    ASSERT_NE(it, R().controls.end());
    const QRgb p = Background(R().picture, InPicture(it->rect, R().dpr));
    if (socket == 3 || socket == 6) {
      EXPECT_TRUE(qRed(p) > 150 && qGreen(p) < 90 && qBlue(p) < 90) << std::hex << p;
    } else {
      EXPECT_TRUE(qGreen(p) > qRed(p) + 20 && qGreen(p) > qBlue(p) + 20) << std::hex << p;
    }
  }
  ASSERT_TRUE(R().bars.count(QStringLiteral("verdict")));
  const QRect box = InPicture(R().bars.at(QStringLiteral("verdict")), R().dpr);
  // The verdict's red fills its box.
  const QRgb verdict = R().picture.pixel(box.left() + box.width() / 20, box.top() + box.height() / 2);
  EXPECT_TRUE(qRed(verdict) > 150 && qGreen(verdict) < 90) << std::hex << verdict;
  // The verdict's caption names the failed sockets; nothing had to scroll for it.
  ASSERT_TRUE(R().bars.count(QStringLiteral("workspace")));
  EXPECT_TRUE(R().bars.at(QStringLiteral("workspace")).contains(R().form));
  EXPECT_TRUE(R().screen.contains(R().frame));
  EXPECT_NE(R().log.find("   complete!!\r\n\r\nsockets 3 and 6 failed\r\n"), std::string::npos)
      << R().log;
}

INSTANTIATE_TEST_SUITE_P(Scales, VerifyPictureUnderXvfb, ::testing::Values("1", "2"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string("x") + info.param;
                         });

INSTANTIATE_TEST_SUITE_P(Scales, LayoutUnderXvfb, ::testing::Values("1", "1.5", "1.75", "2"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = std::string("x") + info.param;
                           for (char& c : name) c = c == '.' ? '_' : c;
                           return name;
                         });

}  // namespace
}  // namespace ordevan::ui::testing

// Skipped, not failed, where there is no virtual X server.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!GTEST_FLAG_GET(list_tests) && std::system("command -v xvfb-run >/dev/null 2>&1") != 0) {
    std::printf("xvfb-run not found: skipped\n");
    return 77;
  }
  return RUN_ALL_TESTS();
}
