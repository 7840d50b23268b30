#include "window/ResultPanel.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>

namespace ordevan::ui {
namespace {

constexpr const char* kYieldRows[] = {"cycles", "passes", "fails"};

// The verdict box: a mark beside the word, so that it does not rest on colour alone.
struct VerdictLook {
  const char* mark;
  const char* style;
};

VerdictLook LookOf(VerdictKind verdict) {
  switch (verdict) {
    case VerdictKind::kPass:
      return {"\u2714 ",
              "QLabel { background: #2E7D32; color: #FFFFFF; border: 1px solid #1B5E20; }"};
    case VerdictKind::kFail:
      return {"\u2718 ",
              "QLabel { background: #C62828; color: #FFFFFF; border: 3px solid #000000; }"};
    case VerdictKind::kNoResult:
      return {"", "QLabel { background: #D6D6D6; color: #303030; border: 2px dashed #505050; }"};
    case VerdictKind::kNotRun: break;
  }
  return {"", "QLabel { background: #EEEEEE; color: #606060; border: 1px solid #B0B0B0; }"};
}

QString Figure(int n) { return QString::number(n); }

}  // namespace

ResultPanel::ResultPanel(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("result_panel"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(6, 4, 6, 4);

  verdict_ = new QLabel(this);
  verdict_->setObjectName(QStringLiteral("verdict"));
  verdict_->setTextFormat(Qt::PlainText);
  verdict_->setAlignment(Qt::AlignCenter);
  QFont large = font();
  large.setBold(true);
  large.setPointSizeF(font().pointSizeF() * 2.2);
  verdict_->setFont(large);
  // Wide enough for the longest verdict, so the panel keeps its shape from one to the next.
  const QFontMetrics metrics(large);
  verdict_->setMinimumWidth(metrics.horizontalAdvance(QStringLiteral("\u2718 NO RESULT")) + 24);
  row->addWidget(verdict_);

  caption_ = new QLabel(this);
  caption_->setObjectName(QStringLiteral("result_caption"));
  caption_->setTextFormat(Qt::PlainText);
  caption_->setWordWrap(true);
  QFont bold = font();
  bold.setBold(true);
  bold.setPointSizeF(font().pointSizeF() * 1.2);
  caption_->setFont(bold);
  row->addWidget(caption_, 1);

  yield_ = new QGroupBox(this);
  yield_->setObjectName(QStringLiteral("yield_panel"));
  auto* grid = new QGridLayout(yield_);
  grid->setContentsMargins(6, 2, 6, 2);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(0);
  grid->addWidget(new QLabel(QStringLiteral("Socket"), yield_), 0, 0);
  for (int s = 1; s <= kSocketCount; ++s) {
    auto* head = new QLabel(QString::number(s), yield_);
    head->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(head, 0, s);
  }
  const char* rowNames[] = {"Cycles", "Passes", "Fails"};
  for (int r = 0; r < 3; ++r) {
    grid->addWidget(new QLabel(QString::fromLatin1(rowNames[r]), yield_), r + 1, 0);
    for (int s = 1; s <= kSocketCount; ++s) {
      auto* cell = new QLabel(QStringLiteral("0"), yield_);
      cell->setObjectName(
          QStringLiteral("yield_%1_%2").arg(QString::fromLatin1(kYieldRows[r])).arg(s));
      cell->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      grid->addWidget(cell, r + 1, s);
    }
  }
  row->addWidget(yield_);
  yield_->hide();
  Clear();
}

void ResultPanel::ShowResult(Operation operation, const ResultPresentation& result) {
  const VerdictLook look = LookOf(result.verdict);
  verdict_->setText(QString::fromUtf8(look.mark) + QString::fromStdString(VerdictText(result)));
  if (shown_ != result.verdict || verdict_->styleSheet().isEmpty()) {
    verdict_->setStyleSheet(QString::fromLatin1(look.style));
  }
  shown_ = result.verdict;
  QString caption = QString::fromStdString(OperationTitle(operation));
  if (result.verdict == VerdictKind::kFail) {
    caption += QLatin1Char('\n') + QString::fromStdString(SocketListText(result.failed)) +
               QStringLiteral(" failed");
  } else if (result.verdict == VerdictKind::kNoResult) {
    caption += QStringLiteral("\nno result from the unit");
  }
  caption_->setText(caption);
  verdict_->setAccessibleName(QStringLiteral("Verdict: %1").arg(verdict_->text()));
}

void ResultPanel::Clear() {
  ResultPresentation none;
  const VerdictLook look = LookOf(VerdictKind::kNotRun);
  verdict_->setText(QString::fromStdString(VerdictText(none)));
  verdict_->setStyleSheet(QString::fromLatin1(look.style));
  verdict_->setAccessibleName(QStringLiteral("Verdict: not run"));
  shown_ = VerdictKind::kNotRun;
  caption_->clear();
}

void ResultPanel::ShowYield(const QString& jobName,
                            const std::array<SocketTally, kSocketCount>& sockets) {
  yield_->setTitle(QStringLiteral("%1: since the job was opened").arg(jobName));
  for (int s = 1; s <= kSocketCount; ++s) {
    const SocketTally& t = sockets[std::size_t(s - 1)];
    const int figures[] = {t.cycles, t.passes, t.fails};
    for (int r = 0; r < 3; ++r) YieldCell(kYieldRows[r], s)->setText(Figure(figures[r]));
  }
  yield_->show();
}

void ResultPanel::HideYield() { yield_->hide(); }

QLabel* ResultPanel::YieldCell(const char* row, int socket) const {
  return yield_->findChild<QLabel*>(
      QStringLiteral("yield_%1_%2").arg(QString::fromLatin1(row)).arg(socket));
}

}  // namespace ordevan::ui
