#include "window/ResultPanel.h"

#include <QBoxLayout>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QResizeEvent>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "window/SocketTile.h"

namespace ordevan::ui {
namespace {

constexpr const char* kYieldRows[] = {"cycles", "passes", "fails"};
// Room beside and above the verdict's text, inside its frame.
constexpr int kVerdictMargin = 12;
constexpr int kVerdictLead = 3;

QString Figure(int n) { return QString::number(n); }

QFont NormalVerdictFont(const QFont& base) {
  QFont large = base;
  large.setBold(true);
  large.setPointSizeF(base.pointSizeF() * 2.2);
  return large;
}

// The smallest pixel size whose capitals are kProductionVerdictGlyphHeight tall, with a pixel
// to spare for the rounding of the glyphs' edges.
QFont ProductionVerdictFont() {
  QFont font(QStringLiteral("DejaVu Sans Condensed"));
  font.setStyleHint(QFont::SansSerif);
  font.setBold(true);
  static const int pixelSize = [font]() mutable {
    int size = ResultPanel::kProductionVerdictGlyphHeight;
    font.setPixelSize(size);
    while (size < 4 * ResultPanel::kProductionVerdictGlyphHeight &&
           QFontMetricsF(font).capHeight() < ResultPanel::kProductionVerdictGlyphHeight + 1) {
      font.setPixelSize(++size);
    }
    return size;
  }();
  font.setPixelSize(pixelSize);
  return font;
}

QFont Scaled(const QFont& font, double ratio) {
  QFont scaled = font;
  if (font.pixelSize() > 0) {
    scaled.setPixelSize(std::max(8, int(std::floor(font.pixelSize() * ratio))));
  } else {
    scaled.setPointSizeF(std::max(6.0, font.pointSizeF() * ratio));
  }
  return scaled;
}

}  // namespace

VerdictLabel::VerdictLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignCenter);
  setFocusPolicy(Qt::NoFocus);
}

void VerdictLabel::SetNominal(const QFont& font, const QString& reserve) {
  nominal_ = font;
  reserve_ = reserve;
  setFont(font);
  updateGeometry();
  Fit();
}

void VerdictLabel::SetVerdictText(const QString& text) {
  setText(text);
  Fit();
}

QSize VerdictLabel::sizeHint() const {
  const QFontMetrics fm(nominal_);
  return {fm.horizontalAdvance(reserve_) + 2 * kVerdictMargin, fm.height() + kVerdictLead};
}

QSize VerdictLabel::minimumSizeHint() const {
  const QSize full = sizeHint();
  return {full.width() / 2, QFontMetrics(Scaled(nominal_, 0.5)).height() + kVerdictLead};
}

void VerdictLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Fit();
}

void VerdictLabel::Fit() {
  // The nominal font whenever the text fits; smaller only when the window is too narrow.
  const double room = std::max(1, width() - 2 * kVerdictMargin);
  const double wide = QFontMetricsF(nominal_).horizontalAdvance(text());
  const double tall = std::max(1, height() - kVerdictLead);
  const double high = QFontMetricsF(nominal_).height();
  const double ratio = std::min({1.0, room / std::max(1.0, wide), tall / std::max(1.0, high)});
  const QFont shown = ratio < 1.0 ? Scaled(nominal_, ratio) : nominal_;
  if (font() != shown) setFont(shown);
}

ResultPanel::ResultPanel(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("result_panel"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(6, 4, 6, 4);
  outer->setSpacing(6);

  // Production mode's tiles, two rows of four as the sockets sit on the unit.
  tileArea_ = new QWidget(this);
  tileArea_->setObjectName(QStringLiteral("socket_tiles"));
  auto* tileColumn = new QVBoxLayout(tileArea_);
  tileColumn->setContentsMargins(0, 0, 0, 0);
  tileColumn->setSpacing(4);
  auto* header = new QHBoxLayout;
  header->addStretch(1);
  details_ = new QToolButton(tileArea_);
  details_->setObjectName(QStringLiteral("button_details"));
  details_->setCheckable(true);
  details_->setText(QStringLiteral("Show the log and settings"));
  details_->setToolTip(QStringLiteral("Unfolds the form beside the tiles"));
  connect(details_, &QToolButton::toggled, this, [this](bool shown) {
    details_->setText(shown ? QStringLiteral("Hide the log and settings")
                            : QStringLiteral("Show the log and settings"));
    emit detailsToggled(shown);
  });
  header->addWidget(details_);
  tileColumn->addLayout(header);
  auto* grid = new QGridLayout;
  grid->setSpacing(8);
  for (int s = 1; s <= kSocketCount; ++s) {
    auto* tile = new SocketTile(s, tileArea_);
    tiles_[std::size_t(s - 1)] = tile;
    grid->addWidget(tile, (s - 1) / 4, (s - 1) % 4);
  }
  tileColumn->addLayout(grid, 1);
  outer->addWidget(tileArea_, 1);
  tileArea_->hide();

  row_ = new QBoxLayout(QBoxLayout::LeftToRight);
  row_->setSpacing(6);
  outer->addLayout(row_);

  verdict_ = new VerdictLabel(this);
  verdict_->setObjectName(QStringLiteral("verdict"));
  row_->addWidget(verdict_);

  caption_ = new QLabel(this);
  caption_->setObjectName(QStringLiteral("result_caption"));
  caption_->setTextFormat(Qt::PlainText);
  caption_->setWordWrap(true);
  caption_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  QFont bold = font();
  bold.setBold(true);
  bold.setPointSizeF(font().pointSizeF() * 1.2);
  caption_->setFont(bold);
  row_->addWidget(caption_, 1);

  yield_ = new QGroupBox(this);
  yield_->setObjectName(QStringLiteral("yield_panel"));
  auto* yieldGrid = new QGridLayout(yield_);
  yieldGrid->setContentsMargins(6, 2, 6, 2);
  yieldGrid->setHorizontalSpacing(8);
  yieldGrid->setVerticalSpacing(0);
  yieldGrid->addWidget(new QLabel(QStringLiteral("Socket"), yield_), 0, 0);
  for (int s = 1; s <= kSocketCount; ++s) {
    auto* head = new QLabel(QString::number(s), yield_);
    head->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    yieldGrid->addWidget(head, 0, s);
  }
  const char* rowNames[] = {"Cycles", "Passes", "Fails"};
  for (int r = 0; r < 3; ++r) {
    yieldGrid->addWidget(new QLabel(QString::fromLatin1(rowNames[r]), yield_), r + 1, 0);
    for (int s = 1; s <= kSocketCount; ++s) {
      auto* cell = new QLabel(QStringLiteral("0"), yield_);
      cell->setObjectName(
          QStringLiteral("yield_%1_%2").arg(QString::fromLatin1(kYieldRows[r])).arg(s));
      cell->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      yieldGrid->addWidget(cell, r + 1, s);
    }
  }
  row_->addWidget(yield_);
  yield_->hide();

  SetProduction(false);
  Clear();
}

void ResultPanel::Render() {
  QString text;
  const char* style = "";
  switch (shown_.look) {
    case Look::kPass:
    case Look::kFail:
    case Look::kNoResult:
    case Look::kNotRun: {
      const std::string words = production_ ? ProductionVerdictText(shown_.result)
                                            : VerdictText(shown_.result);
      const char* mark = shown_.look == Look::kPass   ? "\u2714 "
                         : shown_.look == Look::kFail ? "\u2718 "
                                                      : "";
      text = QString::fromUtf8(mark) + QString::fromStdString(words);
      break;
    }
    case Look::kRunning: text = shown_.text; break;
    case Look::kGone: text = QStringLiteral("\u26A0 UNIT GONE"); break;
  }
  // Each look by more than its colour: a mark, a frame's weight or its dashes.
  switch (shown_.look) {
    case Look::kPass:
      style = "QLabel { background: #2E7D32; color: #FFFFFF; border: 1px solid #1B5E20; }";
      break;
    case Look::kFail:
      style = "QLabel { background: #C62828; color: #FFFFFF; border: 3px solid #000000; }";
      break;
    case Look::kNoResult:
      style = "QLabel { background: #D6D6D6; color: #303030; border: 2px dashed #505050; }";
      break;
    case Look::kNotRun:
      style = "QLabel { background: #EEEEEE; color: #606060; border: 1px solid #B0B0B0; }";
      break;
    case Look::kRunning:
      style = "QLabel { background: #E3E8EC; color: #263238; border: 2px solid #607D8B; }";
      break;
    case Look::kGone:
      style = "QLabel { background: #FFE0B2; color: #000000; border: 3px dashed #E65100; }";
      break;
  }
  if (styled_ != shown_.look) {
    verdict_->setStyleSheet(QString::fromLatin1(style));
    styled_ = shown_.look;
  }
  verdict_->SetVerdictText(text);
  verdict_->setAccessibleName(shown_.look == Look::kNotRun ? QStringLiteral("Verdict: not run")
                                                           : QStringLiteral("Verdict: %1").arg(text));
}

void ResultPanel::SetTiles(const std::array<SocketMark, kSocketCount>& marks, Operation operation) {
  for (int s = 0; s < kSocketCount; ++s) {
    tiles_[std::size_t(s)]->SetState(TileStateOf(marks[std::size_t(s)]), operation);
  }
}

void ResultPanel::SetAllTiles(TileState state) {
  for (SocketTile* tile : tiles_) tile->SetState(state, Operation::kProgram);
}

void ResultPanel::ShowResult(Operation operation, const ResultPresentation& result) {
  shown_ = {};
  shown_.operation = operation;
  shown_.result = result;
  switch (result.verdict) {
    case VerdictKind::kPass: shown_.look = Look::kPass; break;
    case VerdictKind::kFail: shown_.look = Look::kFail; break;
    case VerdictKind::kNoResult: shown_.look = Look::kNoResult; break;
    case VerdictKind::kNotRun: shown_.look = Look::kNotRun; break;
  }
  SetTiles(result.marks, operation);
  Render();
  QString caption = QString::fromStdString(OperationTitle(operation));
  if (result.verdict == VerdictKind::kFail) {
    caption += QLatin1Char('\n') + QString::fromStdString(FailedSocketsLogLine(result.failed));
  } else if (result.verdict == VerdictKind::kNoResult) {
    caption += QStringLiteral("\nno result from the unit");
  }
  caption_->setText(caption);
}

void ResultPanel::ShowRunning(const QString& operation, std::chrono::seconds elapsed) {
  const QString text = QString::fromStdString(RunningVerdictText(operation.toStdString(), elapsed));
  if (shown_.look == Look::kRunning && shown_.text == text) return;
  if (shown_.look != Look::kRunning) caption_->clear();
  shown_ = {};
  shown_.look = Look::kRunning;
  shown_.text = text;
  SetAllTiles(TileState::kRunning);
  Render();
}

void ResultPanel::ShowNoResult(const QString& why) {
  shown_ = {};
  SetAllTiles(TileState::kIdle);
  Render();
  caption_->setText(why);
}

void ResultPanel::ShowUnitGone(const QString& why) {
  // The tiles keep what the unit last said of the parts; the verdict tells that it is gone.
  shown_ = {};
  shown_.look = Look::kGone;
  Render();
  caption_->setText(why);
}

void ResultPanel::Clear() { ShowNoResult(QString()); }

void ResultPanel::SetProduction(bool production) {
  production_ = production;
  tileArea_->setVisible(production);
  if (!production && details_->isChecked()) details_->setChecked(false);
  if (!production) yield_->hide();
  const bool column = production || arrangement_ == Arrangement::kColumn;
  row_->setDirection(column ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
  caption_->setAlignment(column ? (Qt::AlignHCenter | Qt::AlignTop)
                                : (Qt::AlignLeft | Qt::AlignVCenter));
  // Room for the caption's two lines (the operation, the failed sockets) from the start, so
  // that the panel keeps its height from one result to the next and a result never takes the
  // tiles' room.
  const QRect twoLines = QFontMetrics(caption_->font())
                            .boundingRect(QRect(0, 0, 1 << 16, 0), 0, QStringLiteral("A\nA"));
  caption_->setMinimumHeight(twoLines.height());
  if (production) {
    // Wide enough for the longest verdict, so the panel keeps its shape from one to the next.
    ResultPresentation all;
    all.verdict = VerdictKind::kFail;
    all.failedSockets = kSocketCount;
    all.failed = SocketMask::All();
    verdict_->SetNominal(ProductionVerdictFont(),
                         QStringLiteral("\u2718 ") + QString::fromStdString(ProductionVerdictText(all)));
  } else {
    verdict_->SetNominal(NormalVerdictFont(font()), QStringLiteral("\u2718 NO RESULT"));
  }
  Render();
}

void ResultPanel::SetArrangement(Arrangement arrangement) {
  arrangement_ = arrangement;
  SetProduction(production_);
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
