/*
 * Lays out the dump window and keeps it in step with a DumpDataModel, which it holds by reference
 * and which must outlive it. The paging, Set and source buttons go through Run: the model's
 * operation first, then the owner's hook, then ShowModel, which rewrites the address box, the
 * pressed source button and the table. Typed text reaches the model only when Set or a source
 * button is clicked; otherwise the next ShowModel replaces it. Buttons are found again by object
 * names built from their ids, so the names are part of how the window works.
 */
#include "window/CDumpDataDlg.h"

#include <QGroupBox>
#include <QBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QValidator>
#include <algorithm>

#include "window/CMelvanView.h"
#include "dump/DumpData.h"

namespace ordevan::ui {
namespace {

// Typed letters show as capitals, as the addresses are written.
class UpperCaseLetters final : public QValidator {
 public:
  using QValidator::QValidator;
  // Rewrites the input in place and accepts everything, so characters that are no hex digits pass
  // through to the model as well. The length does not change, and the cursor position can stay as
  // it is.
  State validate(QString& input, int&) const override {
    for (QChar& c : input) {
      if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 'a' + 'A');
    }
    return Acceptable;
  }
};

Qt::Alignment AlignmentOf(DumpGrid::Align align) {
  switch (align) {
    case DumpGrid::Align::kCentre: return Qt::AlignCenter;
    case DumpGrid::Align::kRight: return Qt::AlignRight | Qt::AlignVCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
  }
}

// Maps each byte to one character, with the length given, so bytes above 0x7F and embedded zeros
// are kept.
QString Text(const std::string& s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

}  // namespace

// Adding 720, half of 1440, rounds a width to the nearest pixel: 1000 twips at 96 dpi is 96720 /
// 1440, so 67.
int TwipsToPixels(int twips, int dpi) { return (twips * dpi + 720) / 1440; }

CDumpDataDlg::CDumpDataDlg(DumpDataModel& model, QWidget* parent) : QDialog(parent), model_(model) {
  setObjectName(QStringLiteral("dialog_%1").arg(dump::kResource));
  setWindowTitle(QStringLiteral("Dump Data"));
  setFont(FormFont());
  const DialogUnits u = DialogUnitsOf(font());

  // The table takes whatever room the window has; the controls keep their places beside it,
  // in the dialog units of the layout, measured from the panel's top left corner.
  constexpr int kPanelLeft = 265, kPanelTop = 7, kPanelWidth = 75, kPanelHeight = 165;
  auto* layout = new QHBoxLayout(this);
  // The right margin is what the layout's 347 units leave beyond the panel: 347 - 265 - 75 = 7.
  layout->setContentsMargins(u.X(7), u.Y(7), u.X(347 - kPanelLeft - kPanelWidth), u.Y(5));
  layout->setSpacing(u.X(kPanelLeft - 260));

  // One row and one column fewer than the grid, because the model's first of each go into the
  // table's headers.
  table_ = new QTableWidget(dump::kGridSize - 1, dump::kGridSize - 1, this);
  table_->setObjectName(QStringLiteral("grid_%1").arg(dump::kGrid));
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->setCornerButtonEnabled(false);
  // The window may be made smaller than a page; the table scrolls then.
  table_->setMinimumSize(u.X(60), u.Y(40));
  layout->addWidget(table_, 1);

  auto* panel = new QWidget(this);
  panel->setFixedSize(u.X(kPanelWidth), u.Y(kPanelHeight));
  layout->addWidget(panel, 0, Qt::AlignTop);
  // Turns layout coordinates into panel coordinates: x 269, y 23 becomes x 4, y 16 inside the
  // panel.
  const auto place = [&](int x, int y, int w, int h) {
    return u.Rect(x - kPanelLeft, y - kPanelTop, w, h);
  };

  auto* addressGroup = new QGroupBox(QStringLiteral(" Address "), panel);
  addressGroup->setGeometry(place(265, 9, 75, 48));
  auto* dumpGroup = new QGroupBox(QStringLiteral(" Dump "), panel);
  dumpGroup->setGeometry(place(265, 60, 75, 48));

  auto button = [&](int id, const char* text, QRect rect) {
    auto* b = new QPushButton(QString::fromLatin1(text), panel);
    b->setObjectName(QStringLiteral("button_%1").arg(id));
    b->setGeometry(rect);
    // Otherwise a focused button would become the dialog's default and take Enter away from Set.
    b->setAutoDefault(false);
    return b;
  };
  QPushButton* previous = button(dump::kPrevious, "<<", place(269, 23, 12, 12));
  address_ = new QLineEdit(panel);
  address_->setObjectName(QStringLiteral("edit_%1").arg(dump::kAddress));
  address_->setGeometry(place(281, 23, 42, 12));
  address_->setAlignment(Qt::AlignCenter);
  address_->setMaxLength(int(dump::kAddressTextLength));
  address_->setValidator(new UpperCaseLetters(address_));
  IgnoreAltChords(address_);
  QPushButton* next = button(dump::kNext, ">>", place(323, 23, 12, 12));
  QPushButton* set = button(dump::kSet, "Set", place(269, 39, 66, 12));
  set->setDefault(true);
  QPushButton* buffer = button(dump::kBufferSource, "Buffer Memory", place(269, 72, 66, 12));
  QPushButton* device =
      button(dump::kDeviceSource, "Device <Socket #1>", place(269, 88, 66, 12));
  for (QPushButton* b : {buffer, device}) {
    b->setCheckable(true);
    // Works among buttons with the same parent, so both must stay children of the panel.
    b->setAutoExclusive(true);
  }
  QPushButton* exit = button(dump::kExit, "EXIT", place(265, 156, 75, 14));

  connect(previous, &QPushButton::clicked, this, [this] { Run([this] { model_.Previous(); }); });
  connect(next, &QPushButton::clicked, this, [this] { Run([this] { model_.Next(); }); });
  // Reads the box at the moment of the click, not when the connection is made.
  const auto typed = [this] { return address_->text().toLatin1().toStdString(); };
  connect(set, &QPushButton::clicked, this, [this, typed] { Run([&] { model_.Set(typed()); }); });
  connect(buffer, &QPushButton::clicked, this,
          [this, typed] { Run([&] { model_.ChooseSource(DumpSource::kBufferMemory, typed()); }); });
  connect(device, &QPushButton::clicked, this,
          [this, typed] { Run([&] { model_.ChooseSource(DumpSource::kDevice, typed()); }); });
  connect(exit, &QPushButton::clicked, this, &QDialog::accept);
  // Must come before the measuring below, which needs the row count, column widths and label width
  // set here. The address box and both source buttons must exist by now.
  ShowModel();

  // It opens showing the whole page, all 16 rows with their labels, and never smaller than
  // the layout's own size in dialog units.
  const int frame = 2 * table_->frameWidth();
  const QSize page(table_->verticalHeader()->width() + table_->horizontalHeader()->length() + frame,
                   table_->horizontalHeader()->sizeHint().height() +
                       table_->verticalHeader()->length() + frame);
  const QMargins m = layout->contentsMargins();
  const QSize whole(m.left() + page.width() + layout->spacing() + panel->width() + m.right(),
                    m.top() + std::max(page.height(), panel->height()) + m.bottom());
  resize(whole.expandedTo(QSize(u.X(347), u.Y(177))));
}

// Gives null for an id that no button was made with.
QPushButton* CDumpDataDlg::Button(int id) const {
  return findChild<QPushButton*>(QStringLiteral("button_%1").arg(id));
}

void CDumpDataDlg::Run(const std::function<void()>& operation) {
  operation();
  // The hook is optional, and runs after each operation, before the controls change.
  if (afterRead_) afterRead_();
  ShowModel();
}

void CDumpDataDlg::ShowModel() {
  address_->setText(Text(model_.AddressText()));
  const bool device = model_.Source() == DumpSource::kDevice;
  // Releases the other source button through the auto-exclusive pair. setChecked does not emit
  // clicked, so no new page is read from here.
  Button(device ? dump::kDeviceSource : dump::kBufferSource)->setChecked(true);

  // Row 0 and column 0 of the model's table are the fixed header row and label column.
  const DumpGrid& grid = model_.Grid();
  const int dpi = logicalDpiX();
  // An empty grid would give -1; the clamp makes it a table without rows.
  const int rows = std::max(grid.Rows() - 1, 0);
  const int cols = std::max(grid.Cols() - 1, 0);
  table_->setRowCount(rows);
  table_->setColumnCount(cols);
  table_->verticalHeader()->setFixedWidth(TwipsToPixels(grid.ColWidth(0), dpi));
  for (int c = 1; c <= cols; ++c) {
    // The table owns its items and deletes the one it replaces, so making new ones on each call
    // does not leak.
    auto* head = new QTableWidgetItem(Text(grid.TextMatrix(0, c)));
    head->setTextAlignment(AlignmentOf(grid.ColAlignment(c)));
    table_->setHorizontalHeaderItem(c - 1, head);
    // Model columns count from 1 after the label column, table columns from 0. Widths are
    // converted at the present dpi on each call.
    table_->setColumnWidth(c - 1, TwipsToPixels(grid.ColWidth(c), dpi));
  }
  for (int r = 1; r <= rows; ++r) {
    table_->setVerticalHeaderItem(r - 1, new QTableWidgetItem(Text(grid.TextMatrix(r, 0))));
    for (int c = 1; c <= cols; ++c) {
      auto* cell = new QTableWidgetItem(Text(grid.TextMatrix(r, c)));
      // Cells are centred whatever the column's alignment, which goes to the header alone.
      cell->setTextAlignment(Qt::AlignCenter);
      table_->setItem(r - 1, c - 1, cell);
    }
  }
}

}  // namespace ordevan::ui
