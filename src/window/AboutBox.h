#pragma once
// The About box: icon, name and version, the maker's notice and OK.
#include <QDialog>

namespace ordevan::ui {

class AboutBox final : public QDialog {
  Q_OBJECT

 public:
  explicit AboutBox(QWidget* parent = nullptr);
};

}  // namespace ordevan::ui
