#pragma once
// The Select Device dialog: manufacturer, core and product lists side by side; OK with a
// product chosen gives its catalogue indexes.
#include <QDialog>
#include <optional>

#include "catalogue/DeviceListFile.h"

class QListWidget;

namespace ordevan::ui {

class CSelectDeviceDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kManufacturerList = 1161;
  static constexpr int kCoreList = 1162;
  static constexpr int kProductList = 1163;

  // Opens on the main window's current device when `parent` is the main window.
  explicit CSelectDeviceDlg(QWidget* parent = nullptr);

  // Modal; nothing when cancelled or closed with OK before a product was chosen.
  std::optional<DeviceChoice> Run();
  // Opens the lists on a device: its manufacturer, core and product chosen, the product in
  // view. A choice outside the catalogue leaves the lists as they are.
  void ShowChoice(DeviceChoice choice);
  std::optional<DeviceChoice> Chosen() const;

 private:
  void OnManufacturerChanged();
  void OnCoreChanged();
  void OnProductChanged();
  void OnOk();

  QListWidget* manufacturers_;
  QListWidget* cores_;
  QListWidget* products_;
  int manufacturer_ = -1;
  int core_ = -1;
  int product_ = -1;  // none until a product is chosen
};

}  // namespace ordevan::ui
