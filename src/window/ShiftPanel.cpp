/*
 * Builds the shift's display once and refills it from outside data. The constructor lays out a
 * line of fields, a grid of figures per socket and a yield chart, and gives the value labels
 * object names by which Cell and Field find them again. Show then writes a ShiftView and the
 * ShiftCounts into these widgets; the panel does no counting itself. The boxes for empty sockets
 * work the other way: a click only emits emptyToggled, and the next Show sets the box from the
 * view it is given.
 */
#include "window/ShiftPanel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>

namespace ordevan::ui {
namespace {

// These keys become part of the cells' object names. Their order is shared with kRowTitles and
// with the figures and totals arrays in Show, so a row is added or moved in all four.
constexpr const char* kRows[] = {"cycles", "passes", "fails", "yield"};
constexpr const char* kRowTitles[] = {"Insertions", "Passes", "Fails", "Yield %"};
// The same holds here: kFieldTitles and the values array in Show follow this order.
constexpr const char* kFields[] = {"operator", "lot", "job", "image", "checksum", "sha256"};
constexpr const char* kFieldTitles[] = {"Operator", "Lot", "Job", "Image", "Checksum", "SHA-256"};
// Beside the figures, as tall as they are; at least this much.
constexpr int kChartMinimumWidth = 200;
constexpr int kChartMinimumHeight = 100;

// With nothing counted a dash stands in place of 0.0, which would read as every part failing. 7
// passes of 8 give 87.5.
QString Percent(double value, int of) {
  return of ? QString::number(value, 'f', 1) : QStringLiteral("-");
}

}  // namespace

ShiftPanel::ShiftPanel(QWidget* parent) : QGroupBox(parent) {
  setObjectName(QStringLiteral("yield_panel"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(6, 2, 6, 2);
  outer->setSpacing(4);

  // Who works the shift and on what, in one line.
  auto* fields = new QHBoxLayout;
  fields->setSpacing(6);
  for (std::size_t i = 0; i < std::size(kFields); ++i) {
    auto* title = new QLabel(QStringLiteral("%1:").arg(QString::fromLatin1(kFieldTitles[i])), this);
    auto* value = new QLabel(this);
    value->setObjectName(QStringLiteral("shift_%1").arg(QString::fromLatin1(kFields[i])));
    // Names come from outside the panel, and markup in them is shown as plain characters.
    value->setTextFormat(Qt::PlainText);
    QFont bold = value->font();
    bold.setBold(true);
    value->setFont(bold);
    value->setTextInteractionFlags(Qt::NoTextInteraction);
    fields->addWidget(title);
    fields->addWidget(value);
    fields->addSpacing(6);
  }
  fields->addStretch(1);
  outer->addLayout(fields);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(0);
  grid->addWidget(new QLabel(QStringLiteral("Socket"), this), 0, 0);
  for (int s = 1; s <= 8; ++s) {
    auto* head = new QLabel(QString::number(s), this);
    head->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(head, 0, s);
  }
  auto* total = new QLabel(QStringLiteral("Total"), this);
  total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  grid->addWidget(total, 0, 9);
  for (int r = 0; r < 4; ++r) {
    grid->addWidget(new QLabel(QString::fromLatin1(kRowTitles[r]), this), r + 1, 0);
    // Socket 0 stands for the totals, as in Cell. It is built first but placed in column 9, right
    // of the eight sockets.
    for (int s = 0; s <= 8; ++s) {
      auto* cell = new QLabel(QStringLiteral("0"), this);
      cell->setObjectName(s == 0 ? QStringLiteral("yield_%1_total").arg(QString::fromLatin1(kRows[r]))
                                 : QStringLiteral("yield_%1_%2").arg(QString::fromLatin1(kRows[r])).arg(s));
      cell->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      grid->addWidget(cell, r + 1, s == 0 ? 9 : s);
    }
  }
  // A flag over the figures, in words and colour, for a socket failing time after time.
  grid->addWidget(new QLabel(QStringLiteral("Flag"), this), 5, 0);
  grid->addWidget(new QLabel(QStringLiteral("Empty"), this), 6, 0);
  for (int s = 1; s <= 8; ++s) {
    auto* flag = new QLabel(this);
    flag->setObjectName(QStringLiteral("yield_flag_%1").arg(s));
    flag->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    flag->setStyleSheet(QStringLiteral("QLabel { color: #B71C1C; font-weight: bold; }"));
    grid->addWidget(flag, 5, s);
    flags_[std::size_t(s - 1)] = flag;
    auto* box = new QCheckBox(this);
    box->setObjectName(QStringLiteral("shift_empty_%1").arg(s));
    box->setToolTip(QStringLiteral("Socket %1 holds no part this shift: its result is greyed "
                                   "and not counted").arg(s));
    box->setAccessibleName(QStringLiteral("Socket %1 empty").arg(s));
    grid->addWidget(box, 6, s, Qt::AlignRight);
    empty_[std::size_t(s - 1)] = box;
    // The lambda carries the socket's number, because toggled itself tells only the new state.
    connect(box, &QCheckBox::toggled, this, [this, s](bool on) { emit emptyToggled(s, on); });
  }
  perHour_ = new QLabel(this);
  perHour_->setObjectName(QStringLiteral("shift_parts_per_hour"));
  perHour_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  grid->addWidget(new QLabel(QStringLiteral("Parts per hour"), this), 7, 0, 1, 3);
  grid->addWidget(perHour_, 7, 9);
  // The figures and the chart side by side: the tiles above keep the window's height.
  auto* figures = new QHBoxLayout;
  figures->setSpacing(12);
  figures->addLayout(grid);
  outer->addLayout(figures);

  series_ = new QLineSeries;
  series_->setName(QStringLiteral("Yield of the shift, %"));
  // A shift of one cycle is a point, not yet a line.
  series_->setPointsVisible(true);
  chart_ = new QChart;
  chart_->addSeries(series_);
  chart_->legend()->hide();
  chart_->setMargins(QMargins(2, 2, 2, 2));
  chart_->setBackgroundRoundness(0);
  cyclesAxis_ = new QValueAxis;
  cyclesAxis_->setLabelFormat(QStringLiteral("%d"));
  cyclesAxis_->setRange(0, 1);
  // Whole cycles only.
  cyclesAxis_->setTickType(QValueAxis::TicksDynamic);
  // Ticks are counted from 0 in steps of the interval, which Show widens as the cycles grow.
  cyclesAxis_->setTickAnchor(0);
  cyclesAxis_->setTickInterval(1);
  auto* yieldAxis = new QValueAxis;
  yieldAxis->setRange(0, 100);
  // The label format is printf style, so the percent sign is doubled.
  yieldAxis->setLabelFormat(QStringLiteral("%d %%"));
  // Three ticks over 0 to 100 fall on 0, 50 and 100.
  yieldAxis->setTickCount(3);
  // The axes join the chart before the series is attached to them; a series can be attached only
  // to axes its chart already has.
  chart_->addAxis(cyclesAxis_, Qt::AlignBottom);
  chart_->addAxis(yieldAxis, Qt::AlignLeft);
  series_->attachAxis(cyclesAxis_);
  series_->attachAxis(yieldAxis);
  // The view takes ownership of the chart, and the chart owns its series and axes, so none of them
  // is deleted by hand.
  chartView_ = new QChartView(chart_, this);
  chartView_->setObjectName(QStringLiteral("shift_chart"));
  chartView_->setFocusPolicy(Qt::NoFocus);
  chartView_->setMinimumSize(kChartMinimumWidth, kChartMinimumHeight);
  // Ignored leaves the chart's own height hint out of the layout; the figures set the height, and
  // the minimum above still holds.
  chartView_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
  chartView_->setAccessibleName(QStringLiteral("Yield of the shift"));
  figures->addWidget(chartView_, 1);
}

// Every call rewrites the texts, boxes and points from its arguments, so it can be called after
// any change. A socket marked empty keeps the figures it had gathered before; they are only
// greyed.
void ShiftPanel::Show(const ShiftView& view, const ShiftCounts& counts) {
  setTitle(QStringLiteral("%1: the shift since the job was opened").arg(view.jobName));
  // Only the first 8 digits of the SHA-256 fit the line; the tooltip below carries the whole of
  // it.
  const QString values[] = {view.operatorName, view.lot, view.jobName, view.imageName,
                            view.checksum, view.sha256.left(8)};
  for (std::size_t i = 0; i < std::size(kFields); ++i) {
    Field(kFields[i])->setText(values[i].isEmpty() ? QStringLiteral("-") : values[i]);
  }
  if (!view.sha256.isEmpty()) Field("sha256")->setToolTip(view.sha256);
  for (int s = 1; s <= 8; ++s) {
    const SocketShift& t = counts.Sockets()[std::size_t(s - 1)];
    const bool empty = view.emptySockets.Has(s);
    const QString figures[] = {QString::number(t.insertions), QString::number(t.passes),
                               QString::number(t.fails), Percent(t.Yield(), t.insertions)};
    for (int r = 0; r < 4; ++r) {
      QLabel* cell = Cell(kRows[r], s);
      cell->setText(figures[r]);
      // Greyed while the socket holds no part.
      cell->setEnabled(!empty);
    }
    // A single pass resets the run in ShiftCounts and so clears the flag at the next Show.
    Flag(s)->setText(counts.Flagged(s) ? QStringLiteral("\u26A0 %1 in a row").arg(t.failsInARow)
                                       : QString());
    Flag(s)->setAccessibleName(counts.Flagged(s)
                                   ? QStringLiteral("Socket %1 failed %2 in a row").arg(s).arg(t.failsInARow)
                                   : QString());
    // setChecked emits toggled when the state changes. Unblocked, that would go out as
    // emptyToggled, as if the operator had clicked the box.
    const QSignalBlocker quiet(EmptyBox(s));
    EmptyBox(s)->setChecked(empty);
  }
  // The first total is the parts, not the cycles: two cycles with all eight sockets filled make 16
  // insertions.
  const QString totals[] = {QString::number(counts.Parts()), QString::number(counts.Passes()),
                            QString::number(counts.Fails()), Percent(counts.Yield(), counts.Parts())};
  for (int r = 0; r < 4; ++r) Cell(kRows[r], 0)->setText(totals[r]);
  perHour_->setText(view.partsPerHour ? QString::number(*view.partsPerHour, 'f', 0)
                                      : QStringLiteral("-"));

  // The series is replaced as a whole because ShiftCounts thins its chart: points drawn earlier
  // may be gone, so appending the newest would not match it.
  QList<QPointF> points;
  for (const YieldPoint& p : counts.Chart()) points.append(QPointF(p.cycle, p.yield));
  series_->replace(points);
  // At least 1, so the axis has a width before the first cycle. For 20 cycles the interval below
  // is (20 + 7) / 8 = 3, with ticks at 0, 3, 6 and so on to 18.
  const int cycles = std::max(1, counts.Cycles());
  cyclesAxis_->setRange(0, cycles);
  // At most about 8 ticks, each on a whole cycle.
  cyclesAxis_->setTickInterval(std::max(1, (cycles + 7) / 8));
}

// The names are put together exactly as in the constructor. An unknown row or socket finds no
// label and gives null, which Show does not check for, since it passes only kRows and 0 to 8.
QLabel* ShiftPanel::Cell(const char* row, int socket) const {
  const QString name = socket == 0 ? QStringLiteral("yield_%1_total").arg(QString::fromLatin1(row))
                                   : QStringLiteral("yield_%1_%2").arg(QString::fromLatin1(row)).arg(socket);
  return findChild<QLabel*>(name);
}

QLabel* ShiftPanel::Field(const char* name) const {
  return findChild<QLabel*>(QStringLiteral("shift_%1").arg(QString::fromLatin1(name)));
}

// Read back from the series, so these are the points the last Show drew, not the counts' present
// state.
QList<QPointF> ShiftPanel::ChartPoints() const { return series_->points(); }

}  // namespace ordevan::ui
