#include "window/SocketTile.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace ordevan::ui {
namespace {

// Below this the glyphs are not worth drawing larger than the window's own text.
constexpr int kSmallestPixelSize = 12;
// Between the glyphs and the frame, at the least.
constexpr int kLeastPad = 6;

struct TileLook {
  QColor background;
  QColor text;
  QColor border;
  int borderWidth;
  Qt::PenStyle borderStyle;
};

// A failed socket stands out by more than its colour: white on red in a heavy black frame; a
// passed one is white on green; one without a result grey behind a dashed frame.
TileLook LookOf(TileState state) {
  switch (state) {
    case TileState::kIdle: return {QColor(QRgb(0xF4F4F4)), QColor(QRgb(0x505050)), QColor(QRgb(0xB0B0B0)), 1, Qt::SolidLine};
    case TileState::kRunning:
      return {QColor(QRgb(0xE3E8EC)), QColor(QRgb(0x263238)), QColor(QRgb(0x607D8B)), 2, Qt::SolidLine};
    case TileState::kPass: return {QColor(QRgb(0x2E7D32)), QColor(QRgb(0xFFFFFF)), QColor(QRgb(0x1B5E20)), 1, Qt::SolidLine};
    case TileState::kFail: return {QColor(QRgb(0xC62828)), QColor(QRgb(0xFFFFFF)), QColor(QRgb(0x000000)), 4, Qt::SolidLine};
    case TileState::kUnknown:
      return {QColor(QRgb(0xD6D6D6)), QColor(QRgb(0x303030)), QColor(QRgb(0x505050)), 2, Qt::DashLine};
  }
  return LookOf(TileState::kIdle);
}

// Where the parts of a tile go for one font: the number and the shape side by side, the word
// under them, all measured by the height of a capital.
struct TileMetrics {
  qreal cap = 0;
  qreal pad = 0;
  qreal gap = 0;
  qreal numberWidth = 0;
  qreal wordWidth = 0;

  QSizeF Content() const { return {std::max(numberWidth + gap + cap, wordWidth), cap + gap + cap}; }
  QSizeF Size() const { return Content() + QSizeF(2 * pad, 2 * pad); }
};

TileMetrics MetricsOf(const QFont& font) {
  const QFontMetricsF fm(font);
  TileMetrics m;
  m.cap = fm.capHeight();
  m.pad = std::max<qreal>(kLeastPad, std::round(m.cap * 0.3));
  m.gap = std::round(m.cap * 0.4);
  for (char digit = '1'; digit <= '8'; ++digit) {
    m.numberWidth = std::max(m.numberWidth, fm.horizontalAdvance(QLatin1Char(digit)));
  }
  for (const char* word : TileWords()) {
    m.wordWidth = std::max(m.wordWidth, fm.horizontalAdvance(QString::fromLatin1(word)));
  }
  return m;
}

QFont GlyphFontOfSize(int pixelSize) {
  QFont font(QStringLiteral("DejaVu Sans Condensed"));
  font.setStyleHint(QFont::SansSerif);
  font.setBold(true);
  font.setPixelSize(pixelSize);
  return font;
}

QSize Ceil(QSizeF size) { return {int(std::ceil(size.width())), int(std::ceil(size.height()))}; }

void DrawShape(QPainter& painter, TileState state, const QRectF& square, const QColor& colour) {
  if (state != TileState::kPass && state != TileState::kFail) return;
  QPen pen(colour, std::max<qreal>(2, square.height() * 0.17), Qt::SolidLine, Qt::RoundCap,
           Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  const qreal inset = pen.widthF() / 2;
  const QRectF r = square.adjusted(inset, inset, -inset, -inset);
  QPainterPath path;
  if (state == TileState::kPass) {
    path.moveTo(r.left(), r.top() + r.height() * 0.55);
    path.lineTo(r.left() + r.width() * 0.38, r.bottom());
    path.lineTo(r.right(), r.top());
  } else {
    path.moveTo(r.topLeft());
    path.lineTo(r.bottomRight());
    path.moveTo(r.topRight());
    path.lineTo(r.bottomLeft());
  }
  painter.drawPath(path);
}

}  // namespace

SocketTile::SocketTile(int socket, QWidget* parent) : QWidget(parent), socket_(socket) {
  setObjectName(QStringLiteral("tile_%1").arg(socket));
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  setAccessibleName(QStringLiteral("Socket %1").arg(socket));
}

QFont SocketTile::FullFont() {
  // The smallest pixel size whose capitals are kGlyphHeight tall, with a pixel to spare for
  // the rounding of the glyphs' edges.
  static const int pixelSize = [] {
    int size = kGlyphHeight;
    while (size < 4 * kGlyphHeight &&
           QFontMetricsF(GlyphFontOfSize(size)).capHeight() < kGlyphHeight + 1) {
      ++size;
    }
    return size;
  }();
  return GlyphFontOfSize(pixelSize);
}

QSize SocketTile::sizeHint() const { return Ceil(MetricsOf(FullFont()).Size()); }

QSize SocketTile::minimumSizeHint() const {
  return Ceil(MetricsOf(GlyphFontOfSize(kSmallestPixelSize)).Size());
}

double SocketTile::Scale() const {
  // The glyphs keep their full size as long as they fit inside the frame with a little room.
  const TileMetrics full = MetricsOf(FullFont());
  const QSizeF content = full.Content();
  const qreal room = 2 * kLeastPad;
  return std::min({1.0, (width() - room) / content.width(), (height() - room) / content.height()});
}

QFont SocketTile::GlyphFont() const {
  const int full = FullFont().pixelSize();
  return GlyphFontOfSize(std::max(kSmallestPixelSize, int(std::floor(full * Scale()))));
}

void SocketTile::SetState(TileState state, Operation operation) {
  const QString word = QString::fromStdString(TileWord(state, operation));
  if (state == state_ && word == word_) return;
  state_ = state;
  word_ = word;
  setAccessibleDescription(word_);
  update();
}

void SocketTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const TileLook look = LookOf(state_);
  painter.fillRect(rect(), look.background);
  QPen frame(look.border, look.borderWidth, look.borderStyle);
  frame.setJoinStyle(Qt::MiterJoin);
  painter.setPen(frame);
  const qreal half = look.borderWidth / 2.0;
  painter.drawRect(QRectF(rect()).adjusted(half, half, -half, -half));

  const QFont font = GlyphFont();
  const TileMetrics m = MetricsOf(font);
  const QSizeF content = m.Content();
  const qreal x = std::round((width() - content.width()) / 2);
  const qreal y = std::round((height() - content.height()) / 2);
  painter.setFont(font);
  painter.setPen(look.text);
  painter.drawText(QPointF(x, y + m.cap), QString::number(socket_));
  DrawShape(painter, state_, QRectF(x + m.numberWidth + m.gap, y, m.cap, m.cap), look.text);
  if (!word_.isEmpty()) {
    painter.setPen(look.text);
    painter.drawText(QPointF(x, y + 2 * m.cap + m.gap), word_);
  }
}

}  // namespace ordevan::ui
