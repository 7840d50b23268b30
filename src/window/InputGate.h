#pragma once
// Keyboard and mouse input given while an operation runs is dropped, never queued to fire once
// it ends. The gate filters every event of the application: while events are pumped during a
// wait, all input goes; while the console is busy, input aimed at the main window goes.
#include <QKeyCombination>
#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

#include <QWidget>

namespace ordevan::ui {

class InputGate final : public QObject {
 public:
  explicit InputGate(QObject* parent = nullptr) : QObject(parent) {}

  void SetMainWindow(QWidget* window) { mainWindow_ = window; }
  // The one control that takes input even while an operation runs (Abort); Esc in the main
  // window presses it.
  void SetAnswerable(QWidget* control) { answerable_ = control; }
  // True while the main window must not take input (an operation runs, or the idle flag is clear).
  void SetBusy(std::function<bool()> busy) { busy_ = std::move(busy); }

  // Production mode's cycle key: Space, Enter and the configured one (a foot switch is a
  // keyboard). While `armed` says so, a press of one aimed at the main window runs `run` in
  // place of reaching the focused control; while an operation runs it is refused (`refused`
  // tells the operator) and dropped, never queued.
  struct CycleKey {
    std::function<bool()> armed;
    std::function<void()> run;
    std::function<void()> refused;
    std::optional<QKeyCombination> extra;
  };
  void SetCycleKey(CycleKey key) { cycleKey_ = std::move(key); }
  long long CycleKeysRefused() const { return cycleKeysRefused_; }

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

  // Held while a modal box runs its own loop: the operator must be able to answer it, and
  // the busy cursor gives way to the usual one over it.
  class Suspend {
   public:
    explicit Suspend(InputGate& gate);
    ~Suspend();
    Suspend(const Suspend&) = delete;
    Suspend& operator=(const Suspend&) = delete;

   private:
    InputGate& gate_;
    int saved_;
    bool cursorPushed_ = false;
  };

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool AimsAtMainWindow(QObject* watched) const;
  bool AimsAtAnswerable(QObject* watched, QEvent* event) const;

  QPointer<QWidget> mainWindow_;
  QPointer<QWidget> answerable_;
  std::function<bool()> busy_;
  int pumping_ = 0;
  long long dropped_ = 0;
  CycleKey cycleKey_;
  long long cycleKeysRefused_ = 0;
  bool IsCycleKey(const QKeyEvent& key) const;
  // Takes a press, release or override of the cycle key; false when the event is none of those.
  bool TakeCycleKey(QObject* watched, QEvent* event, bool drop);
};

}  // namespace ordevan::ui
