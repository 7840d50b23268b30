#pragma once
// Keyboard and mouse input given while an operation runs is dropped, never queued to fire once
// it ends. The gate filters every event of the application: while events are pumped during a
// wait, all input goes; while the console is busy, input aimed at the main window goes.
#include <QObject>
#include <QPointer>
#include <functional>

#include <QWidget>

namespace ordevan::ui {

class InputGate final : public QObject {
 public:
  explicit InputGate(QObject* parent = nullptr) : QObject(parent) {}

  void SetMainWindow(QWidget* window) { mainWindow_ = window; }
  // True while the main window must not take input (an operation runs, or the idle flag is clear).
  void SetBusy(std::function<bool()> busy) { busy_ = std::move(busy); }

  bool Pumping() const { return pumping_ > 0; }
  long long Dropped() const { return dropped_; }

  static bool IsInputEvent(int type);

  // Held while a wait lets the event loop run.
  class PumpScope {
   public:
    explicit PumpScope(InputGate& gate) : gate_(gate) { ++gate_.pumping_; }
    ~PumpScope() { --gate_.pumping_; }
    PumpScope(const PumpScope&) = delete;
    PumpScope& operator=(const PumpScope&) = delete;

   private:
    InputGate& gate_;
  };

  // Held while a modal box runs its own loop: the operator must be able to answer it.
  class Suspend {
   public:
    explicit Suspend(InputGate& gate) : gate_(gate), saved_(gate.pumping_) { gate_.pumping_ = 0; }
    ~Suspend() { gate_.pumping_ = saved_; }
    Suspend(const Suspend&) = delete;
    Suspend& operator=(const Suspend&) = delete;

   private:
    InputGate& gate_;
    int saved_;
  };

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool AimsAtMainWindow(QObject* watched) const;

  QPointer<QWidget> mainWindow_;
  std::function<bool()> busy_;
  int pumping_ = 0;
  long long dropped_ = 0;
};

}  // namespace ordevan::ui
