#pragma once
// Under the verdict in production mode: the shift at a glance. Who works it and on what (the
// operator, the lot, the job, the image's file name, its checksum and the first 8 digits of its
// SHA-256), each socket's insertions, passes, fails and yield with a flag after
// ShiftCounts::kFlagAfterFails fails in a row, the totals and the parts per hour, a box per
// socket to mark it empty for the shift, and the shift's yield as a chart.
#include <QGroupBox>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

#include "console/SocketMask.h"
#include "window/ShiftCounts.h"

class QChart;
class QChartView;
class QCheckBox;
class QLabel;
class QLineSeries;
class QValueAxis;

namespace ordevan::ui {

struct ShiftView {
  QString jobName;
  QString operatorName;
  QString lot;
  QString imageName;   // the data file's name, without its folder
  QString checksum;    // the file checksum as the form shows it
  QString sha256;      // the data file's SHA-256 as read (its first 8 digits are shown)
  SocketMask emptySockets;
  std::optional<double> partsPerHour;
};

class ShiftPanel final : public QGroupBox {
  Q_OBJECT

 public:
  explicit ShiftPanel(QWidget* parent = nullptr);

  void Show(const ShiftView& view, const ShiftCounts& counts);

  // Row "cycles" (the insertions), "passes", "fails" or "yield" of socket 1 to 8, or of the
  // totals (socket 0).
  QLabel* Cell(const char* row, int socket) const;
  // The flag beside a socket that failed its last insertions in a row; empty text otherwise.
  QLabel* Flag(int socket) const { return flags_[std::size_t(socket - 1)]; }
  QCheckBox* EmptyBox(int socket) const { return empty_[std::size_t(socket - 1)]; }
  QLabel* Field(const char* name) const;  // "operator", "lot", "job", "image", "checksum", "sha256"
  QLabel* PartsPerHour() const { return perHour_; }
  QChartView* ChartView() const { return chartView_; }
  // The chart's points: cycle, and the shift's yield after it.
  QList<QPointF> ChartPoints() const;

 signals:
  void emptyToggled(int socket, bool empty);

 private:
  std::array<QLabel*, 8> flags_{};
  std::array<QCheckBox*, 8> empty_{};
  QLabel* perHour_ = nullptr;
  QChartView* chartView_ = nullptr;
  QChart* chart_ = nullptr;
  QLineSeries* series_ = nullptr;
  QValueAxis* cyclesAxis_ = nullptr;
};

}  // namespace ordevan::ui
