#pragma once
// The whole window as the program builds it, on a fresh program directory and with no port
// to scan (unless a test asks for the simulated unit).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTest>
#include <memory>

#include "console/Console.h"
#include "window/CMainFrame.h"
#include "window/CommandTable.h"
#include "window/OrdevanApp.h"
#include "window/QtUi.h"
#include "AnsweringDialogs.h"
#include "support/TempDir.h"

namespace ordevan::ui::testing {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(false); }
  void TearDown() override { app_.reset(); }

  // Rebuilds the window; with `simulate`, the simulated unit is the only port.
  void Start(bool simulate) {
    app_.reset();
    StartOptions options;
    options.dataDir = dir_.Path().string();
    options.ports = "";
    options.simulate = simulate;
    app_ = std::make_unique<OrdevanApp>(&dialogs_);
    QString error;
    ASSERT_TRUE(app_->InitInstance(options, &error)) << error.toStdString();
  }

  CMainFrame& Frame() { return app_->Frame(); }
  CMelvanView& View() { return *app_->Frame().View(); }
  Console& Con() { return app_->GetConsole(); }
  FormTexts& Form() { return app_->GetConsole().Form(); }
  UnitState& Unit() { return app_->GetConsole().Unit(); }
  QtUi& Ui() { return app_->Ui(); }
  QAction* Action(int id) { return app_->Frame().Action(id); }

  // Keys reach window shortcuts only in the active window.
  void Activate() {
    Frame().activateWindow();
    QApplication::setActiveWindow(&Frame());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame()));
  }

  ordevan::testing::TempDir dir_;
  AnsweringDialogs dialogs_;
  std::unique_ptr<OrdevanApp> app_;
};

}  // namespace ordevan::ui::testing
