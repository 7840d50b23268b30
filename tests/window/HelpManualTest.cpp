// Help without network or browser: the maker's web address when it can be shown, otherwise
// the manual that the build puts beside the program; and the status bar says so when neither
// can be shown. The manual itself: the README and every program's manual page, as HTML.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QStatusBar>
#include <QTest>
#include <QTextBrowser>
#include <utility>
#include <vector>

#include "WindowFixture.h"
#include "support/TempDir.h"
#include "window/HelpLinks.h"
#include "window/HelpManual.h"
#include "window/HelpWindow.h"

namespace ordevan::ui::testing {
namespace {

const QUrl kManualUrl(QString::fromLatin1(kUserManualUrl));
const QString kLocal = QStringLiteral("/opt/ordevan/manual/index.html");

struct Desktop {
  bool webOpens = true;
  bool filesOpen = true;
  bool offline = false;
  std::vector<QUrl> asked;

  HelpAccess Access(const QString& manual) {
    return {[this](const QUrl& url) {
              asked.push_back(url);
              return url.isLocalFile() ? filesOpen : webOpens;
            },
            [this] { return offline; }, manual};
  }
};

TEST(HelpManual, TheWebPageUnlessItCannotBeShownThenTheLocalManual) {
  const QUrl local = QUrl::fromLocalFile(kLocal);
  const struct {
    const char* what;
    bool webOpens, filesOpen, offline;
    QString manual;
    HelpShown shown;
    std::vector<QUrl> asked;
  } cases[] = {
      {"online", true, true, false, kLocal, HelpShown::kWebPage, {kManualUrl}},
      {"no browser", false, true, false, kLocal, HelpShown::kLocalManual, {kManualUrl, local}},
      {"known offline", true, true, true, kLocal, HelpShown::kLocalManual, {local}},
      // The machine may be wrong about its network: with no manual the web is still tried.
      {"known offline, no manual", true, true, true, QString(), HelpShown::kWebPage,
       {kManualUrl}},
      {"no browser, no manual", false, true, false, QString(), HelpShown::kNothing, {kManualUrl}},
      {"nothing shows anything", false, false, false, kLocal, HelpShown::kNothing,
       {kManualUrl, local}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Desktop desktop{c.webOpens, c.filesOpen, c.offline, {}};
    EXPECT_EQ(OnHelpManual(desktop.Access(c.manual)), c.shown);
    EXPECT_EQ(desktop.asked, c.asked);
  }
  Desktop desktop{false, true, false, {}};
  EXPECT_EQ(OnHelpWebSite(desktop.Access(kLocal)), HelpShown::kLocalManual);
  EXPECT_EQ(desktop.asked, (std::vector<QUrl>{QUrl(QString::fromLatin1(kWebSiteUrl)), local}));
}

// F1 shows the manual that came with the program in the window's own help window: no browser
// is asked, its pages link to one another there, an address outside it goes to the desktop.
// The Help menu's item still goes to the web page first, and without a browser to the same
// help window. Where there is no manual the status bar says so.
TEST_F(WindowTest, F1ShowsTheManualInsideTheProgram) {
  const ordevan::testing::TempDir manual;
  const QString index = QString::fromStdString((manual.Path() / "index.html").string());
  const QString second = QString::fromStdString((manual.Path() / "second.html").string());
  for (const auto& [path, html] :
       {std::pair{index, QStringLiteral("<h1>Ordevan console</h1><a href=\"second.html#keys\">"
                                        "keys</a> <a href=\"http://www.ordevan.com\">site</a>")},
        std::pair{second, QStringLiteral("<h2 id=\"keys\">The keys</h2>")}}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(html.toUtf8());
  }
  Desktop desktop{true, true, false, {}};
  Frame().SetHelpAccess(desktop.Access(index));
  Activate();
  QTest::keyClick(&Frame(), Qt::Key_F1);
  HelpWindow* help = Frame().Help();
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->isVisible());
  EXPECT_TRUE(help->isWindow());
  EXPECT_EQ(help->Browser()->source(), QUrl::fromLocalFile(index));
  EXPECT_TRUE(help->Browser()->toPlainText().contains(QStringLiteral("Ordevan console")));
  EXPECT_TRUE(desktop.asked.empty());

  emit help->Browser()->anchorClicked(QUrl(QStringLiteral("second.html#keys")));
  EXPECT_EQ(help->Browser()->source().path(), QUrl::fromLocalFile(second).path());
  EXPECT_TRUE(help->Browser()->toPlainText().contains(QStringLiteral("The keys")));
  EXPECT_TRUE(desktop.asked.empty());
  emit help->Browser()->anchorClicked(QUrl(QStringLiteral("http://www.ordevan.com")));
  EXPECT_EQ(desktop.asked, (std::vector<QUrl>{QUrl(QStringLiteral("http://www.ordevan.com"))}));
  help->close();

  // The menu item: the web page; with no browser, the same help window.
  desktop.asked.clear();
  desktop.webOpens = false;
  Frame().Action(command_id::kHelpManual)->trigger();
  EXPECT_EQ(desktop.asked, std::vector<QUrl>{kManualUrl});
  EXPECT_TRUE(help->isVisible());
  EXPECT_EQ(help->Browser()->source(), QUrl::fromLocalFile(index));
  EXPECT_EQ(Frame().MessagePaneText(), QStringLiteral("Ready"));
  help->close();

  Frame().SetHelpAccess(desktop.Access(QString()));
  desktop.asked.clear();
  Activate();
  QTest::keyClick(&Frame(), Qt::Key_F1);
  EXPECT_TRUE(desktop.asked.empty());
  EXPECT_FALSE(help->isVisible());
  EXPECT_TRUE(Frame().MessagePaneText().startsWith(QStringLiteral("The manual that came with")))
      << Frame().MessagePaneText().toStdString();
  // Nothing at all can show a page.
  desktop.filesOpen = false;
  Frame().Action(command_id::kHelpManual)->trigger();
  EXPECT_TRUE(Frame().MessagePaneText().startsWith(QStringLiteral("Neither the web page nor")))
      << Frame().MessagePaneText().toStdString();
}

QString ReadText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

// The build's own manual, where the program looks for it.
TEST(HelpManual, TheBuildPutsTheManualBesideTheProgram) {
#ifndef ORDEVAN_HAVE_MANUAL
  GTEST_SKIP() << "this build has no manual (markdown_py, man2html or help2man missing)";
#endif
  const QString index = FindLocalManual(QStringLiteral(ORDEVAN_PROGRAM_DIR));
  ASSERT_FALSE(index.isEmpty());
  const QString text = ReadText(index);
  EXPECT_TRUE(text.contains(QStringLiteral("<h1>Ordevan console</h1>")));
  const QString dir = QFileInfo(index).absolutePath();
  for (const char* program : {"ordevan", "ordevan-cli", "ordevan-unitsim"}) {
    SCOPED_TRACE(program);
    const QString page = QStringLiteral("%1.1.html").arg(QLatin1String(program));
    EXPECT_TRUE(text.contains(QStringLiteral("href=\"%1\"").arg(page)));
    const QString manPage = ReadText(dir + QLatin1Char('/') + page);
    EXPECT_TRUE(manPage.contains(QStringLiteral("--help"))) << manPage.left(200).toStdString();
    EXPECT_FALSE(manPage.contains(QStringLiteral("Content-type")));
  }
  // The README's picture travels with it.
  EXPECT_TRUE(text.contains(QStringLiteral("src=\"docs/main-window.png\"")));
  EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/docs/main-window.png")).isFile());
}

TEST(HelpManual, NoManualWhereThereIsNone) {
  EXPECT_TRUE(FindLocalManual(QStringLiteral("/nonexistent/bin")).isEmpty());
}

}  // namespace
}  // namespace ordevan::ui::testing
