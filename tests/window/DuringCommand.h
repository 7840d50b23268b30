#pragma once
// A look at the window from inside a running command: the event loop the window pumps while it
// waits for the unit runs the look once, as soon as a command runs and a condition holds.
#include <QTimer>
#include <functional>

#include "window/CMainFrame.h"

namespace ordevan::ui::testing {

// Runs `look` once, from the event loop the window pumps while it waits, as soon as a command
// runs and `when` holds.
class DuringCommand {
 public:
  DuringCommand(CMainFrame& frame, std::function<bool()> when, std::function<void()> look)
      : frame_(frame), when_(std::move(when)), look_(std::move(look)) {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (ran_ || !frame_.CommandRunning() || !when_()) return;
      ran_ = true;
      look_();
    });
    timer_.start();
  }
  bool Ran() const { return ran_; }

 private:
  CMainFrame& frame_;
  std::function<bool()> when_;
  std::function<void()> look_;
  QTimer timer_;
  bool ran_ = false;
};

}  // namespace ordevan::ui::testing
