#pragma once
// The dump window: the page table, the address box with paging and "Set", and the two
// push-like source buttons. Every button goes to the page model, which reads the page; the
// window then shows what the model holds.
#include <QDialog>
#include <functional>

class QLineEdit;
class QPushButton;
class QTableWidget;

namespace ordevan {
class DumpDataModel;
}

namespace ordevan::ui {

class CDumpDataDlg final : public QDialog {
  Q_OBJECT

 public:
  CDumpDataDlg(DumpDataModel& model, QWidget* parent = nullptr);

  // Runs after every page read, before the window shows it (the window's owner drops the input
  // that queued up while the read blocked).
  void SetAfterEachRead(std::function<void()> after) { afterRead_ = std::move(after); }

  QTableWidget* Table() const { return table_; }
  QLineEdit* AddressBox() const { return address_; }
  QPushButton* Button(int id) const;

  // The model's address, source and table into the controls.
  void ShowModel();

 private:
  void Run(const std::function<void()>& operation);

  DumpDataModel& model_;
  QTableWidget* table_;
  QLineEdit* address_;
  std::function<void()> afterRead_;
};

// Pixels for a width in twips (1440 to the inch) on a screen of `dpi` dots per inch.
int TwipsToPixels(int twips, int dpi);

}  // namespace ordevan::ui
