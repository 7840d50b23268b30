/*
 * Decides for each input event whether it reaches its target, is dropped, or runs the production
 * cycle. eventFilter asks in a fixed order: input for the answerable control passes, then the
 * cycle key is taken, then the rest is dropped if events are being pumped or the main window is
 * busy. PumpScope and Suspend change the shared pumping_ count that this decision reads.
 */
#include "window/InputGate.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QShortcut>
#include <QWidget>
#include <QWindow>

namespace ordevan::ui {

bool InputGate::IsInputEvent(int type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::InputMethod:
      return true;
    default:
      return false;
  }
}

// Input arrives at widgets, at the native window, and as shortcut events at actions and shortcuts,
// so each kind is traced back to its top-level window. A control in a separate dialog has another
// window() and does not match.
bool InputGate::AimsAtMainWindow(QObject* watched) const {
  if (!mainWindow_) return false;
  if (watched->isWidgetType()) return static_cast<QWidget*>(watched)->window() == mainWindow_;
  if (watched->isWindowType()) return watched == mainWindow_->windowHandle();
  if (auto* action = qobject_cast<QAction*>(watched)) {
    for (QObject* o : action->associatedObjects()) {
      if (o->isWidgetType() && static_cast<QWidget*>(o)->window() == mainWindow_) return true;
    }
    return false;
  }
  if (auto* shortcut = qobject_cast<QShortcut*>(watched)) {
    auto* owner = qobject_cast<QWidget*>(shortcut->parent());
    return owner && owner->window() == mainWindow_;
  }
  return false;
}

// Setting the count to zero, not lowering it by one, opens the gate through nested pumps: 2
// becomes 0 here and 2 again at the end. The busy test still holds for the main window meanwhile.
InputGate::Suspend::Suspend(InputGate& gate) : gate_(gate), saved_(gate.pumping_) {
  gate_.pumping_ = 0;
  if (QApplication::overrideCursor()) {
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    cursorPushed_ = true;
  }
}

InputGate::Suspend::~Suspend() {
  gate_.pumping_ = saved_;
  // Override cursors form a stack, so only a cursor pushed here may be popped.
  if (cursorPushed_) QApplication::restoreOverrideCursor();
}

bool InputGate::AimsAtAnswerable(QObject* watched, QEvent* event) const {
  // A hidden or disabled control gets no exemption; its input is then judged like any other.
  if (!answerable_ || !answerable_->isVisible() || !answerable_->isEnabled()) return false;
  const auto within = [this](const QWidget* w) {
    return w && (w == answerable_ || answerable_->isAncestorOf(w));
  };
  if (watched->isWidgetType()) return within(static_cast<QWidget*>(watched));
  // The window system hands a click to the main window first, which passes it on to the child
  // under the pointer.
  if (mainWindow_ && watched->isWindowType() && watched == mainWindow_->windowHandle()) {
    // Only mouse events carry a position to look up; a key event at the native window is not
    // exempt.
    if (const auto* mouse = dynamic_cast<const QMouseEvent*>(event)) {
      return within(mainWindow_->childAt(mouse->position().toPoint()));
    }
  }
  return false;
}

bool InputGate::IsCycleKey(const QKeyEvent& key) const {
  // The keypad's Enter carries KeypadModifier, which must be masked out for it to count as plain.
  // The configured key is compared with its modifiers unmasked.
  const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
  if (modifiers == Qt::NoModifier &&
      (key.key() == Qt::Key_Space || key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter)) {
    return true;
  }
  return cycleKey_.extra && key.keyCombination() == *cycleKey_.extra;
}

bool InputGate::TakeCycleKey(QObject* watched, QEvent* event, bool drop) {
  const auto type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) {
    return false;
  }
  if (!cycleKey_.run || !AimsAtMainWindow(watched)) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  if (!IsCycleKey(*key) || !cycleKey_.armed || !cycleKey_.armed()) return false;
  // Held by the main window alone: no button clicks on it, no shortcut takes it.
  event->accept();
  // Releases, overrides and repeats are swallowed without effect, so a key held down runs one
  // cycle.
  if (type != QEvent::KeyPress || key->isAutoRepeat()) return true;
  if (drop) {
    ++dropped_;
    ++cycleKeysRefused_;
    if (cycleKey_.refused) cycleKey_.refused();
    return true;
  }
  cycleKey_.run();
  return true;
}

bool InputGate::eventFilter(QObject* watched, QEvent* event) {
  if (!IsInputEvent(event->type())) return false;
  if (AimsAtAnswerable(watched, event)) return false;
  // Pumping drops input for any window, busy only that for the main window.
  const bool drop = pumping_ > 0 || (busy_ && busy_() && AimsAtMainWindow(watched));
  // This comes before the drop test because an armed cycle key is taken when idle too, and a
  // refused one must be reported.
  if (TakeCycleKey(watched, event, drop)) return true;
  if (!drop) return false;
  // Esc in the main window is the answerable control's key (Abort), from wherever the focus is.
  if (event->type() == QEvent::KeyPress && AimsAtMainWindow(watched)) {
    const auto* key = static_cast<QKeyEvent*>(event);
    auto* button = qobject_cast<QAbstractButton*>(answerable_.data());
    if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && !key->isAutoRepeat() &&
        button && button->isVisible() && button->isEnabled()) {
      // The key itself counts as dropped although it clicks the button.
      ++dropped_;
      button->click();
      return true;
    }
  }
  // An accepted override keeps the key from reaching any shortcut.
  if (event->type() == QEvent::ShortcutOverride) event->accept();
  ++dropped_;
  return true;
}

}  // namespace ordevan::ui
