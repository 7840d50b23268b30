#include "window/SelectorComboBox.h"

#include <QKeyEvent>
#include <QWheelEvent>

namespace ordevan::ui {

void SelectorComboBox::wheelEvent(QWheelEvent* event) {
  // The opened list scrolls by itself; over the closed box a notch must not pick an entry.
  event->ignore();
}

void SelectorComboBox::keyPressEvent(QKeyEvent* event) {
  const bool alt = event->modifiers() & Qt::AltModifier;
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
      if (alt) {
        showPopup();
        return;
      }
      event->ignore();
      return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
      event->ignore();
      return;
    case Qt::Key_Space:
      break;  // opens the list
    default:
      // Typing would jump to the first entry that begins with the letter.
      if (!event->text().isEmpty() && event->text().at(0).isPrint()) {
        event->ignore();
        return;
      }
      break;
  }
  QComboBox::keyPressEvent(event);
}

}  // namespace ordevan::ui
