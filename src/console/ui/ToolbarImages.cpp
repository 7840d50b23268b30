#include "console/ui/ToolbarImages.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "console/ui/CommandTable.h"

namespace ordevan::ui {
namespace {

const QColor kInk(0x20, 0x20, 0x20);
const QColor kGo(0x1E, 0x8C, 0x3A);
const QColor kStop(0xC8, 0x28, 0x28);
const QColor kChipBody(0x3A, 0x3F, 0x4A);
const QColor kMemory(0x2F, 0x6F, 0xB8);

QPixmap Canvas(QSize size) {
  QPixmap pixmap(size);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

// A small IC in a socket: the thing every Execution command works on.
void DrawChip(QPainter& p, QRectF body) {
  p.setPen(QPen(kInk, 1));
  for (int i = 0; i < 4; ++i) {
    // The outer pins sit 2 units inside the body's edges and the others are spread evenly between.
    // A body from x 5 with width 14 gets pins at 7, 10.33, 13.67 and 17.
    const qreal x = body.left() + 2 + i * (body.width() - 4) / 3.0;
    p.drawLine(QPointF(x, body.top() - 2), QPointF(x, body.top()));
    p.drawLine(QPointF(x, body.bottom()), QPointF(x, body.bottom() + 2));
  }
  p.setBrush(kChipBody);
  // Drawn after the pins, so the outline covers their inner ends.
  p.drawRoundedRect(body, 1.5, 1.5);
}

// The programmer's buffer memory: a blue block with cells.
void DrawMemory(QPainter& p, QRectF body) {
  p.setPen(QPen(kInk, 1));
  p.setBrush(kMemory);
  p.drawRect(body);
  p.setPen(QPen(QColor(0xD8, 0xE6, 0xF5), 1));
  for (int i = 1; i < 3; ++i) {
    // Two lines at the thirds make three rows: a block from y 12 with height 8 is divided at 14.67
    // and 17.33.
    const qreal y = body.top() + i * body.height() / 3.0;
    p.drawLine(QPointF(body.left() + 1, y), QPointF(body.right() - 1, y));
  }
}

// The font is sized in pixels, not points, so the text is measured in canvas units and grows with
// the picture whatever the screen's resolution.
void DrawText(QPainter& p, QRectF where, const QString& text, QColor colour, int pixelSize,
              bool bold = true) {
  QFont font(QStringLiteral("DejaVu Sans Condensed"));
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  p.setFont(font);
  p.setPen(colour);
  p.drawText(where, Qt::AlignCenter, text);
}

void DrawArrow(QPainter& p, QPointF from, QPointF to, QColor colour) {
  p.setPen(QPen(colour, 2.2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(from, to);
  // The line runs backwards, from the tip to the start, because setLength and setAngle keep the
  // first point fixed: both wings therefore begin at the tip. An arrow down from (12, 1) to (12,
  // 10) has a line at 90 degrees, and wings at 125 and 55 degrees that end near (9.4, 6.3) and
  // (14.6, 6.3). The two points must differ, as a line of no length cannot be lengthened.
  const QLineF line(to, from);
  QLineF wing1 = line;
  wing1.setLength(4.5);
  wing1.setAngle(line.angle() + 35);
  QLineF wing2 = line;
  wing2.setLength(4.5);
  wing2.setAngle(line.angle() - 35);
  p.drawLine(wing1);
  p.drawLine(wing2);
}

void DrawPlug(QPainter& p, bool joined) {
  const QColor colour = joined ? kGo : kStop;
  p.setPen(QPen(kInk, 1));
  p.setBrush(QColor(0xB0, 0xB4, 0xBC));
  // Cable end on the left, socket on the right; apart when disconnected.
  const qreal gap = joined ? 0 : 4;
  // Joined, the halves cover x 2 to 10 and 14 to 22, and the coloured pin fills the 4 units
  // between. Apart, they shrink to 2 to 8 and 16 to 22 while the pin stays on the left half at 8
  // to 12, which leaves 12 to 16 open.
  p.drawRect(QRectF(2, 8, 8 - gap / 2, 6));
  p.drawRect(QRectF(14 + gap / 2, 6, 8 - gap / 2, 10));
  p.setBrush(colour);
  p.drawRect(QRectF(10 - gap / 2, 9.5, 4, 3));
  p.setPen(QPen(kInk, 1.5));
  p.drawLine(QPointF(0, 11), QPointF(2, 11));
  if (!joined) {
    p.setPen(QPen(kStop, 2));
    p.drawLine(QPointF(9, 3), QPointF(15, 19));
  }
}

QPixmap Picture(int id) {
  QPixmap pixmap = Canvas(kMainButtonImage);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF chip(5, 6, 14, 10);
  switch (id) {
    case cmd::kUsbConnect: DrawPlug(p, true); break;
    case cmd::kUsbDisconnect: DrawPlug(p, false); break;
    case cmd::kFileOpen: {
      p.setPen(QPen(kInk, 1));
      p.setBrush(QColor(0xE8, 0xB8, 0x3A));
      QPainterPath folder;
      folder.moveTo(2, 5);
      folder.lineTo(8, 5);
      folder.lineTo(10, 7);
      folder.lineTo(20, 7);
      folder.lineTo(20, 18);
      folder.lineTo(2, 18);
      folder.closeSubpath();
      p.drawPath(folder);
      p.setBrush(QColor(0xF6, 0xD3, 0x6B));
      QPainterPath flap;
      flap.moveTo(4, 10);
      flap.lineTo(22, 10);
      flap.lineTo(20, 18);
      flap.lineTo(2, 18);
      flap.closeSubpath();
      p.drawPath(flap);
      break;
    }
    case cmd::kAppExit: {
      p.setPen(QPen(kInk, 1));
      p.setBrush(QColor(0x9C, 0x6B, 0x3E));
      p.drawRect(QRectF(3, 3, 10, 16));
      p.setBrush(kInk);
      p.drawEllipse(QPointF(11, 11), 1, 1);
      DrawArrow(p, QPointF(13, 11), QPointF(22, 11), kStop);
      break;
    }
    case cmd::kDownload:
      DrawMemory(p, QRectF(4, 12, 16, 8));
      DrawArrow(p, QPointF(12, 1), QPointF(12, 10), kGo);
      break;
    case cmd::kProgram:
      DrawChip(p, chip);
      DrawText(p, chip, QStringLiteral("P"), Qt::white, 9);
      break;
    case cmd::kVerify: {
      DrawChip(p, chip);
      p.setPen(QPen(QColor(0x6F, 0xE0, 0x86), 2.2, Qt::SolidLine, Qt::RoundCap));
      p.drawPolyline(QPolygonF({QPointF(8, 11), QPointF(11, 14), QPointF(16, 8)}));
      break;
    }
    case cmd::kErase: {
      DrawChip(p, chip);
      p.setPen(QPen(QColor(0xFF, 0x7A, 0x7A), 2, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(9, 8), QPointF(15, 14));
      p.drawLine(QPointF(15, 8), QPointF(9, 14));
      break;
    }
    case cmd::kBlankCheck:
      DrawChip(p, chip);
      DrawText(p, chip, QStringLiteral("FF"), Qt::white, 8);
      break;
    case cmd::kDeviceChecksum:
      DrawChip(p, chip);
      DrawText(p, chip, QStringLiteral("\u03A3"), QColor(0xFF, 0xD8, 0x5A), 9);
      break;
    case cmd::kBufferChecksum:
      DrawMemory(p, QRectF(3, 5, 18, 12));
      DrawText(p, QRectF(3, 5, 18, 12), QStringLiteral("\u03A3"), QColor(0xFF, 0xD8, 0x5A), 10);
      break;
    case cmd::kDump: {
      p.setPen(QPen(kInk, 1));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(2.5, 3.5, 19, 15));
      p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
      for (int i = 1; i < 4; ++i) p.drawLine(QPointF(2.5 + i * 4.75, 3.5), QPointF(2.5 + i * 4.75, 18.5));
      for (int i = 1; i < 3; ++i) p.drawLine(QPointF(2.5, 3.5 + i * 5), QPointF(21.5, 3.5 + i * 5));
      p.fillRect(QRectF(3, 4, 18.5, 4.5), QColor(0xC8, 0xD8, 0xF0));
      break;
    }
    case cmd::kReadBuffer: {
      // Out of the buffer into a hex file.
      DrawMemory(p, QRectF(2, 13, 11, 7));
      p.setPen(QPen(kInk, 1));
      p.setBrush(Qt::white);
      QPainterPath page;
      page.moveTo(13.5, 3.5);
      page.lineTo(19.5, 3.5);
      page.lineTo(22.5, 6.5);
      page.lineTo(22.5, 16.5);
      page.lineTo(13.5, 16.5);
      page.closeSubpath();
      p.drawPath(page);
      p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
      for (int i = 0; i < 3; ++i) p.drawLine(QPointF(15, 8.5 + i * 2.5), QPointF(21, 8.5 + i * 2.5));
      DrawArrow(p, QPointF(7, 12), QPointF(12, 6), kGo);
      break;
    }
    default:
      return {};
  }
  return pixmap;
}

}  // namespace

QIcon CommandIcon(int id) {
  const QPixmap pixmap = Picture(id);
  return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

QIcon WordIcon(const QString& word) {
  QPixmap pixmap = Canvas(kSelectorButtonImage);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  DrawText(p, QRectF(QPointF(0, 0), kSelectorButtonImage), word, kInk, 12);
  p.end();
  return QIcon(pixmap);
}

QIcon ApplicationIcon() {
  QIcon icon;
  for (int size : {16, 32, 48}) {
    QPixmap pixmap = Canvas(QSize(size, size));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    // Eight sockets in a row above the unit's body.
    p.setPen(QPen(kInk, 1));
    p.setBrush(QColor(0xE4, 0xE7, 0xEC));
    p.drawRoundedRect(QRectF(1.5, 8.5, 29, 20), 3, 3);
    p.setBrush(kChipBody);
    for (int i = 0; i < 8; ++i) p.drawRect(QRectF(3 + i * 3.4, 3.5, 2.4, 6));
    p.setBrush(kMemory);
    p.drawRoundedRect(QRectF(5.5, 12.5, 21, 12), 2, 2);
    DrawText(p, QRectF(5.5, 12.5, 21, 12), QStringLiteral("O"), Qt::white, 11);
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace ordevan::ui
