#pragma once
// A selector of the selector toolbar. Every change of its entry goes to the unit at once, so
// it changes only when the operator means it: a closed list ignores the wheel, the arrow and
// paging keys and typed letters. Alt+Down, Alt+Up and Space open the list; in the opened list
// the arrow keys, the wheel and the mouse move, and Enter or a click takes the entry.
#include <QComboBox>

namespace ordevan::ui {

class SelectorComboBox final : public QComboBox {
  Q_OBJECT

 public:
  using QComboBox::QComboBox;

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace ordevan::ui
