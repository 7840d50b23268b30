#pragma once
// The real window against a simulated unit the test owns, driven the way the operator drives
// it (toolbar buttons, menus, keys, typing), so that what the unit received can be checked.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/Console.h"
#include "window/CMainFrame.h"
#include "window/CMelvanView.h"
#include "window/CommandTable.h"
#include "window/OrdevanApp.h"
#include "window/QtUi.h"
#include "AnsweringDialogs.h"
#include "support/TempDir.h"
#include "unitsim/UnitSim.h"

namespace ordevan::ui::testing {

using Lines = std::vector<std::string>;

// Answers every modal window that opens while it runs: the expected ones through their
// handlers, anything else (a message box nobody expected) closed and remembered, so a wrong
// turn fails the test instead of hanging it.
class ModalAnswerer {
 public:
  using Answer = std::function<void(QWidget*)>;

  ModalAnswerer() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
    timer_.start();
  }

  void Expect(const QString& objectName, Answer answer) {
    answers_[objectName] = std::move(answer);
  }
  // Every modal window seen, by object name, with the text of unexpected ones.
  const QStringList& Seen() const { return seen_; }

 private:
  void Look() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == answered_ || inside_) return;
    answered_ = modal;
    inside_ = true;
    const auto it = answers_.find(modal->objectName());
    if (it != answers_.end()) {
      seen_ << modal->objectName();
      it->second(modal);
    } else {
      const auto* box = qobject_cast<QMessageBox*>(modal);
      seen_ << QStringLiteral("unexpected %1: %2").arg(modal->objectName(),
                                                       box ? box->text() : modal->windowTitle());
      if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->reject();
      } else {
        modal->close();
      }
    }
    inside_ = false;
  }

  QTimer timer_;
  std::map<QString, Answer> answers_;
  QStringList seen_;
  QPointer<QWidget> answered_;
  bool inside_ = false;
};

// Answers each message box with OK and keeps its text.
inline ModalAnswerer::Answer KeepText(QStringList& texts) {
  return [&texts](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    texts << box->text();
    box->accept();
  };
}

class SimWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim_.Start());
    StartOptions options;
    options.dataDir = dir_.Path().string();
    options.ports = sim_.SlavePath();
    Configure(options);
    app_ = std::make_unique<OrdevanApp>(&dialogs_);
    QString error;
    ASSERT_TRUE(app_->InitInstance(options, &error)) << error.toStdString();
    Frame().activateWindow();
    QApplication::setActiveWindow(&Frame());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame()));
  }
  void TearDown() override { app_.reset(); }

  // Changes the options the window starts with.
  virtual void Configure(StartOptions&) {}

  CMainFrame& Frame() { return app_->Frame(); }
  CMelvanView& View() { return *app_->Frame().View(); }
  Console& Con() { return app_->GetConsole(); }
  FormTexts& Form() { return app_->GetConsole().Form(); }
  UnitState& Unit() { return app_->GetConsole().Unit(); }

  // The log box's lines that appeared since the last call; the box shows CR LF as one break.
  Lines NewLogLines() {
    const QString text = View().Log()->toPlainText();
    const QString added = text.mid(logSeen_);
    logSeen_ = text.size();
    Lines lines;
    for (const QString& line : added.split(QLatin1Char('\n'))) lines.push_back(line.toStdString());
    // The text ends with a line break; the piece after it is not a line yet.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }

  // Command packets the unit received since the last call, by keyword.
  Lines NewKeywords() {
    const auto frames = sim_.Received();
    Lines keywords;
    for (std::size_t i = framesSeen_; i < frames.size(); ++i) {
      if (frames[i].kind == unitsim::FrameKind::kPacket) keywords.push_back(frames[i].keyword);
    }
    framesSeen_ = frames.size();
    return keywords;
  }

  Lines SocketBoxes() {
    Lines texts;
    for (int i = 0; i < 8; ++i) texts.push_back(EditText(ctl::kSocket1 + i));
    return texts;
  }

  std::string EditText(int id) { return View().Edit(id)->text().toStdString(); }

  void ClickToolbarButton(QToolBar* bar, int id) {
    QWidget* button = bar->widgetForAction(Frame().Action(id));
    ASSERT_NE(button, nullptr) << id;
    ASSERT_TRUE(button->isEnabled()) << id;
    QTest::mouseClick(button, Qt::LeftButton);
  }

  // Opens a menu of the menu bar with the mouse and clicks one of its items.
  void ClickMenuItem(int menuIndex, int id) {
    QMenuBar* bar = Frame().menuBar();
    QMenu* menu = Frame().MenuOf(menuIndex);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QAction* item = Frame().Action(id);
    ASSERT_TRUE(item->isEnabled()) << id;
    const QPoint at = menu->actionGeometry(item).center();
    QTest::mouseMove(menu, at);
    QTest::mouseClick(menu, Qt::LeftButton, {}, at);
  }

  // Keys reach the window's shortcuts only while it is the active window, and not every
  // platform hands the activation back when a dialog closes (the offscreen one does not).
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    ActivateFrame();
    QTest::keyClick(&Frame(), key, modifiers);
  }

  void ActivateFrame() {
    if (QApplication::activeWindow() == &Frame()) return;
    Frame().activateWindow();
    QApplication::setActiveWindow(&Frame());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame()));
  }

  void Connect() {
    ClickToolbarButton(Frame().MainToolbar(), command_id::kUsbConnect);
    ASSERT_EQ(Unit().connected, 1) << Form().logText;
    NewLogLines();
    NewKeywords();
  }

  unitsim::UnitSim sim_;
  ordevan::testing::TempDir dir_;
  AnsweringDialogs dialogs_;
  std::unique_ptr<OrdevanApp> app_;
  qsizetype logSeen_ = 0;
  std::size_t framesSeen_ = 0;
};

}  // namespace ordevan::ui::testing
