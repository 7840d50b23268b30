/*
 * Lets the operator narrow the catalogue down from manufacturer to core to product. Each row
 * change stores the row, drops the choices below it and refills the next list, so choices must be
 * made in that order. The stored rows serve directly as catalogue indexes, which Run returns after
 * an accepted dialog.
 */
#include "window/CSelectDeviceDlg.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "catalogue/Catalogue.h"
#include "window/CMainFrame.h"

namespace ordevan::ui {
namespace {

QListWidget* ListIn(QGroupBox* box, int id) {
  auto* list = new QListWidget(box);
  list->setObjectName(QStringLiteral("list_%1").arg(id));
  // Rows must keep the order in which they were added, because the row number is used as the
  // catalogue index.
  list->setSortingEnabled(false);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  auto* layout = new QVBoxLayout(box);
  layout->addWidget(list);
  return list;
}

QString Text(std::string_view s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

}  // namespace

CSelectDeviceDlg::CSelectDeviceDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("dialog_157"));
  setWindowTitle(QStringLiteral("Select Device"));
  auto* manufacturerBox = new QGroupBox(QStringLiteral("Manufacturer"), this);
  auto* coreBox = new QGroupBox(QStringLiteral(" Core "), this);
  auto* productBox = new QGroupBox(QStringLiteral("Product Number"), this);
  manufacturers_ = ListIn(manufacturerBox, kManufacturerList);
  cores_ = ListIn(coreBox, kCoreList);
  products_ = ListIn(productBox, kProductList);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  ok->setObjectName(QStringLiteral("button_1"));
  cancel->setObjectName(QStringLiteral("button_2"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &CSelectDeviceDlg::OnOk);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* lists = new QHBoxLayout;
  lists->addWidget(manufacturerBox);
  lists->addWidget(coreBox);
  lists->addWidget(productBox, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(lists);
  layout->addWidget(buttons);
  resize(560, 300);

  // Filled before the signals are connected, so filling cannot run the handlers.
  for (int m = 0; m < ManufacturerCount(); ++m) manufacturers_->addItem(Text(*ManufacturerText(m)));
  connect(manufacturers_, &QListWidget::currentRowChanged, this,
          &CSelectDeviceDlg::OnManufacturerChanged);
  connect(cores_, &QListWidget::currentRowChanged, this, &CSelectDeviceDlg::OnCoreChanged);
  connect(products_, &QListWidget::currentRowChanged, this, &CSelectDeviceDlg::OnProductChanged);
  // Reads the row again before accepting, so the result does not depend on a row change having
  // been reported first.
  connect(products_, &QListWidget::itemDoubleClicked, this, [this] {
    OnProductChanged();
    OnOk();
  });
  // With no parent, or one of another type, the cast gives null and the dialog opens with nothing
  // chosen.
  if (const auto* frame = qobject_cast<const CMainFrame*>(parent)) {
    if (const std::optional<DeviceChoice> current = frame->CurrentDevice()) ShowChoice(*current);
  }
}

void CSelectDeviceDlg::ShowChoice(DeviceChoice choice) {
  const int m = choice.manufacturer, c = choice.core, p = choice.product;
  // The order matters: the core count is asked only for a valid manufacturer, and the product
  // count only for a valid core.
  if (m >= ManufacturerCount() || c >= CoreCount(m) || p >= ProductCount(m, c)) return;
  // Each setCurrentRow runs its handler at once and so fills the next list. In another order the
  // later rows would not exist yet or would be cleared again.
  manufacturers_->setCurrentRow(m);
  cores_->setCurrentRow(c);
  products_->setCurrentRow(p);
  products_->scrollToItem(products_->item(p), QAbstractItemView::PositionAtCenter);
  products_->setFocus(Qt::OtherFocusReason);
}

void CSelectDeviceDlg::OnManufacturerChanged() {
  // Clearing a list can report a row change. Without the blockers OnCoreChanged could run halfway
  // through, with the old manufacturer still stored.
  const QSignalBlocker coreBlock(cores_), productBlock(products_);
  cores_->clear();
  products_->clear();
  product_ = -1;
  core_ = -1;
  manufacturer_ = manufacturers_->currentRow();
  for (int c = 0; c < CoreCount(manufacturer_); ++c) cores_->addItem(Text(*CoreText(manufacturer_, c)));
}

void CSelectDeviceDlg::OnCoreChanged() {
  const QSignalBlocker productBlock(products_);
  products_->clear();
  product_ = -1;
  core_ = cores_->currentRow();
  for (int p = 0; p < ProductCount(manufacturer_, core_); ++p) {
    products_->addItem(Text(DisplayName(manufacturer_, *DeviceRecord(manufacturer_, core_, p))));
  }
}

void CSelectDeviceDlg::OnProductChanged() { product_ = products_->currentRow(); }

std::optional<DeviceChoice> CSelectDeviceDlg::Chosen() const {
  // Tested before the casts below, where -1 would turn into 65535.
  if (manufacturer_ < 0 || core_ < 0 || product_ < 0) return std::nullopt;
  return DeviceChoice{uint16_t(manufacturer_), uint16_t(core_), uint16_t(product_)};
}

void CSelectDeviceDlg::OnOk() {
  // OK before a product was chosen closes like Cancel.
  if (Chosen()) {
    accept();
  } else {
    reject();
  }
}

std::optional<DeviceChoice> CSelectDeviceDlg::Run() {
  if (exec() != QDialog::Accepted) return std::nullopt;
  // The stored rows outlast the closed dialog, so they can still be read here. After Cancel they
  // may hold a product too, which is why the result of exec is checked first.
  return Chosen();
}

}  // namespace ordevan::ui
