#pragma once
// Open Job's question: who works the shift and on which lot. Both are names as the records keep
// them (at most 64 characters, no control characters); OK takes them only then.
#include <QDialog>
#include <optional>

#include "window/ProductionModeFile.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace ordevan::ui {

class ShiftDialog final : public QDialog {
  Q_OBJECT

 public:
  ShiftDialog(const QString& jobName, const ShiftEntry& proposed, QWidget* parent = nullptr);

  std::optional<ShiftEntry> Run();

  QLineEdit* OperatorBox() const { return operator_; }
  QLineEdit* LotBox() const { return lot_; }
  QPushButton* OkButton() const { return ok_; }
  QLabel* Problem() const { return problem_; }

 private:
  void Check();

  QLineEdit* operator_ = nullptr;
  QLineEdit* lot_ = nullptr;
  QPushButton* ok_ = nullptr;
  QLabel* problem_ = nullptr;
};

}  // namespace ordevan::ui
