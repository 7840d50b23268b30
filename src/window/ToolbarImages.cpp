/*
 * Supplies the window's icons by running QPainter code instead of loading image files. Each public
 * function hands a name, a canvas size and a drawing function to DrawnIconEngine, which QIcon then
 * asks for pixels. The engine's requests meet in Drawn, which fits the canvas into the wanted
 * size, looks in the shared QPixmapCache and runs the drawing function only on a miss. Drawing
 * functions work in canvas units and know nothing of the final size. The name is part of the cache
 * key, so two different pictures must not share one.
 */
#include "window/ToolbarImages.h"

#include <QApplication>
#include <QFont>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>
#include <cmath>
#include <functional>

#include "window/CommandTable.h"

namespace ordevan::ui {
namespace {

// QColor needs no application object, so these can be built before main runs.
const QColor kInk(0x20, 0x20, 0x20);
const QColor kGo(0x1E, 0x8C, 0x3A);
const QColor kStop(0xC8, 0x28, 0x28);
const QColor kChipBody(0x3A, 0x3F, 0x4A);
const QColor kMemory(0x2F, 0x6F, 0xB8);

// A small IC in a socket: the thing every Execution command works on.
void DrawChip(QPainter& p, QRectF body) {
  p.setPen(QPen(kInk, 1));
  // Four pins stand evenly between insets of 2 units. For a body from x = 5 that is 14 wide, they
  // fall at 7, 10.33, 13.67 and 17. They reach 2 units beyond the body above and below, so the
  // caller must leave that room on the canvas.
  for (int i = 0; i < 4; ++i) {
    const qreal x = body.left() + 2 + i * (body.width() - 4) / 3.0;
    p.drawLine(QPointF(x, body.top() - 2), QPointF(x, body.top()));
    p.drawLine(QPointF(x, body.bottom()), QPointF(x, body.bottom() + 2));
  }
  p.setBrush(kChipBody);
  p.drawRoundedRect(body, 1.5, 1.5);
}

// The programmer's buffer memory: a blue block with cells.
void DrawMemory(QPainter& p, QRectF body) {
  p.setPen(QPen(kInk, 1));
  p.setBrush(kMemory);
  p.drawRect(body);
  p.setPen(QPen(QColor(0xD8, 0xE6, 0xF5), 1));
  // Two lines divide the block into three rows; with top 12 and height 8 they lie at 14.67 and
  // 17.33. They stop 1 unit short of each side to keep the dark outline whole.
  for (int i = 1; i < 3; ++i) {
    const qreal y = body.top() + i * body.height() / 3.0;
    p.drawLine(QPointF(body.left() + 1, y), QPointF(body.right() - 1, y));
  }
}

void DrawText(QPainter& p, QRectF where, const QString& text, QColor colour, int pixelSize,
              bool bold = true) {
  QFont font(QStringLiteral("DejaVu Sans Condensed"));
  // A pixel size counts in canvas units here, so the text grows with the painter's scale like the
  // shapes around it and does not depend on the screen's resolution in points.
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  p.setFont(font);
  p.setPen(colour);
  p.drawText(where, Qt::AlignCenter, text);
}

void DrawArrow(QPainter& p, QPointF from, QPointF to, QColor colour) {
  p.setPen(QPen(colour, 2.2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(from, to);
  // The line runs backwards, from the tip to the tail, so that both wings start at the tip. For an
  // arrow from (12, 1) down to (12, 10) its angle is 90 degrees, and the wings, 4.5 long, point
  // back at 125 and 55. The two points must differ, or there is no direction to turn from.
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
  // Joined, the three parts touch: 2 to 10, 10 to 14 and 14 to 22. Apart, the gap of 4 is split
  // between both sides: the cable end covers 2 to 8, the coloured pin 8 to 12 and the socket 16 to
  // 22, which leaves 12 to 16 open.
  p.drawRect(QRectF(2, 8, 8 - gap / 2, 6));
  p.drawRect(QRectF(14 + gap / 2, 6, 8 - gap / 2, 10));
  p.setBrush(colour);
  p.drawRect(QRectF(10 - gap / 2, 9.5, 4, 3));
  p.setPen(QPen(kInk, 1.5));
  p.drawLine(QPointF(0, 11), QPointF(2, 11));
  // Drawn last so that it crosses over the parts; with it the two states differ in shape as well
  // as in colour.
  if (!joined) {
    p.setPen(QPen(kStop, 2));
    p.drawLine(QPointF(9, 3), QPointF(15, 19));
  }
}

// Draws the picture of a main-toolbar command on a canvas of kMainButtonImage; false for an id
// that has none.
bool DrawPicture(QPainter& p, int id) {
  // With its pins, a chip in this rectangle covers y from 4 to 18.
  const QRectF chip(5, 6, 14, 10);
  // The helpers leave their pen and brush set on the painter, so a case that goes on drawing after
  // one must set what it needs itself.
  switch (id) {
    case command_id::kUsbConnect: DrawPlug(p, true); break;
    case command_id::kUsbDisconnect: DrawPlug(p, false); break;
    case command_id::kFileOpen: {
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
      // The lighter flap is painted over the folder's lower part. It shares the bottom edge and
      // leans out to x = 22 at the top, which makes the folder look open.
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
    case command_id::kAppExit: {
      p.setPen(QPen(kInk, 1));
      p.setBrush(QColor(0x9C, 0x6B, 0x3E));
      p.drawRect(QRectF(3, 3, 10, 16));
      p.setBrush(kInk);
      p.drawEllipse(QPointF(11, 11), 1, 1);
      // The arrow starts at x = 13, the door's right edge (3 + 10), and points out of it.
      DrawArrow(p, QPointF(13, 11), QPointF(22, 11), kStop);
      break;
    }
    case command_id::kDownload:
      DrawMemory(p, QRectF(4, 12, 16, 8));
      // The tip stops at y = 10, 2 units above the block.
      DrawArrow(p, QPointF(12, 1), QPointF(12, 10), kGo);
      break;
    case command_id::kProgram:
      DrawChip(p, chip);
      DrawText(p, chip, QStringLiteral("P"), Qt::white, 9);
      break;
    case command_id::kVerify: {
      DrawChip(p, chip);
      p.setPen(QPen(QColor(0x6F, 0xE0, 0x86), 2.2, Qt::SolidLine, Qt::RoundCap));
      // A polyline stays open and is not filled, so the brush left by DrawChip does not matter.
      p.drawPolyline(QPolygonF({QPointF(8, 11), QPointF(11, 14), QPointF(16, 8)}));
      break;
    }
    case command_id::kErase: {
      DrawChip(p, chip);
      p.setPen(QPen(QColor(0xFF, 0x7A, 0x7A), 2, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(9, 8), QPointF(15, 14));
      p.drawLine(QPointF(15, 8), QPointF(9, 14));
      break;
    }
    case command_id::kBlankCheck:
      DrawChip(p, chip);
      DrawText(p, chip, QStringLiteral("FF"), Qt::white, 8);
      break;
    case command_id::kDeviceChecksum:
      DrawChip(p, chip);
      // The capital sigma stands for a sum, written as an escape to keep the source in ASCII. Both
      // checksum pictures use it in the same yellow; the chip or the memory block behind it tells
      // them apart.
      DrawText(p, chip, QStringLiteral("\u03A3"), QColor(0xFF, 0xD8, 0x5A), 9);
      break;
    case command_id::kBufferChecksum:
      DrawMemory(p, QRectF(3, 5, 18, 12));
      DrawText(p, QRectF(3, 5, 18, 12), QStringLiteral("\u03A3"), QColor(0xFF, 0xD8, 0x5A), 10);
      break;
    case command_id::kDump: {
      p.setPen(QPen(kInk, 1));
      p.setBrush(Qt::white);
      // Coordinates ending in .5 centre a 1-unit line on a whole pixel when the canvas is drawn
      // unscaled, which keeps it crisp.
      p.drawRect(QRectF(2.5, 3.5, 19, 15));
      p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
      for (int i = 1; i < 4; ++i) p.drawLine(QPointF(2.5 + i * 4.75, 3.5), QPointF(2.5 + i * 4.75, 18.5));
      for (int i = 1; i < 3; ++i) p.drawLine(QPointF(2.5, 3.5 + i * 5), QPointF(21.5, 3.5 + i * 5));
      // The header band comes after the grid and hides the column lines in the first row, down to
      // the row line at y = 8.5.
      p.fillRect(QRectF(3, 4, 18.5, 4.5), QColor(0xC8, 0xD8, 0xF0));
      break;
    }
    case command_id::kReadBuffer: {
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
    // Nothing has been drawn at this point, so the canvas stays transparent. CommandIcon does not
    // look at the result: a command added to the main toolbar needs a case above to show a
    // picture.
    default:
      return false;
  }
  return true;
}

// Eight sockets in a row above the unit's body, on a canvas of 32 x 32.
void DrawApplicationPicture(QPainter& p) {
  p.setPen(QPen(kInk, 1));
  p.setBrush(QColor(0xE4, 0xE7, 0xEC));
  p.drawRoundedRect(QRectF(1.5, 8.5, 29, 20), 3, 3);
  p.setBrush(kChipBody);
  // The step of 3.4 leaves 1 unit between sockets 2.4 wide. The last one runs from 26.8 to 29.2,
  // inside the body's right edge at 30.5, and all of them overlap its top edge by 1 unit.
  for (int i = 0; i < 8; ++i) p.drawRect(QRectF(3 + i * 3.4, 3.5, 2.4, 6));
  p.setBrush(kMemory);
  p.drawRoundedRect(QRectF(5.5, 12.5, 21, 12), 2, 2);
  DrawText(p, QRectF(5.5, 12.5, 21, 12), QStringLiteral("O"), Qt::white, 11);
}

// The pictures are drawings, not bitmaps: each is drawn afresh at the size and pixel ratio the
// screen asks for, so it stays sharp at every scale factor. Drawn pixmaps are cached.
class DrawnIconEngine final : public QIconEngine {
 public:
  // Decides whether a disabled icon goes through the style's greying or keeps its normal colours.
  enum class Disabled { kGreyed, kAsNormal };
  using Draw = std::function<void(QPainter&)>;

  DrawnIconEngine(QString name, QSize canvas, Draw draw, Disabled disabled)
      : name_(std::move(name)), canvas_(canvas), draw_(std::move(draw)), disabled_(disabled) {}

  // QIcon calls this when it needs an engine of its own, and the caller owns the copy. The copy
  // keeps the name and therefore finds the same cached pixmaps.
  QIconEngine* clone() const override { return new DrawnIconEngine(*this); }
  QString key() const override { return QStringLiteral("ordevan-drawn"); }

  // The answer keeps the canvas's proportions: a 32 x 32 canvas asked for 48 x 24 gives 24 x 24.
  // It may also be larger than the canvas, since a drawing can be scaled up.
  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
    return canvas_.scaled(size, Qt::KeepAspectRatio);
  }
  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {canvas_}; }

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap pixmap = Drawn(rect.size(), mode, scale);
    const QSizeF drawn = pixmap.deviceIndependentSize();
    // The pixmap may be narrower or lower than the rectangle, so it is centred: 24 wide in a space
    // of 48 starts 12 from the left. The sizes are compared in device-independent units, because
    // the pixmap itself may hold more pixels.
    const QPointF at(rect.x() + (rect.width() - drawn.width()) / 2,
                     rect.y() + (rect.height() - drawn.height()) / 2);
    painter->drawPixmap(at, pixmap);
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
    return Drawn(size, mode, 1.0);
  }

  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State,
                       qreal scale) override {
    // Tested before the division by scale below.
    if (scale <= 0) return {};
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    // Before 6.8 the icon asks its engine in device pixels.
    const QSize logical = (QSizeF(size) / scale).toSize();
#else
    const QSize logical = size;
#endif
    // For a picture of 24 units at scale 2, the request is 48 before 6.8 and 24 from then on. Both
    // branches arrive at 24, so the same cache entry serves either way.
    return Drawn(logical, mode, scale);
  }

 private:
  // The picture at most `bound` device-independent pixels large, drawn for `scale`.
  QPixmap Drawn(const QSize& bound, QIcon::Mode mode, qreal scale) const {
    const QSize logical = canvas_.scaled(bound, Qt::KeepAspectRatio);
    // A bound without width or height gives an empty size, and the answer is a null pixmap.
    if (logical.isEmpty() || scale <= 0) return {};
    // Other modes, such as active and selected, look like the normal one and share its cache
    // entry.
    const bool greyed = mode == QIcon::Disabled && disabled_ == Disabled::kGreyed;
    // Whatever changes the pixels has to be in this key. If a new property affected the look
    // without being added here, a pixmap drawn for another value would be returned.
    const QString cacheKey = QStringLiteral("ordevan-icon/%1/%2x%3/%4/%5")
                                 .arg(name_)
                                 .arg(logical.width())
                                 .arg(logical.height())
                                 .arg(scale)
                                 .arg(greyed ? 1 : 0);
    QPixmap cached;
    if (QPixmapCache::find(cacheKey, &cached)) return cached;

    // The pixmap is allocated in device pixels: 32 units at scale 1.25 make 40. Rounding covers
    // scales that give no whole number, such as 21 x 1.25 = 26.25, which becomes 26.
    QPixmap pixmap(QSize(int(std::lround(logical.width() * scale)),
                         int(std::lround(logical.height() * scale))));
    // Set before the painter opens, so that it works in device-independent units and applies the
    // ratio itself.
    pixmap.setDevicePixelRatio(scale);
    // A new pixmap's contents are undefined until it is filled.
    pixmap.fill(Qt::transparent);
    {
      // The inner block ends the painter before the pixmap is greyed, cached or returned; a pixmap
      // should not be copied while it is being painted on.
      QPainter p(&pixmap);
      p.setRenderHint(QPainter::Antialiasing);
      p.setRenderHint(QPainter::TextAntialiasing);
      // Maps canvas units to the wanted size: a canvas 32 wide shown 48 wide gives a factor of
      // 1.5. The pixel ratio comes on top of this and must not be multiplied in here.
      p.scale(qreal(logical.width()) / canvas_.width(), qreal(logical.height()) / canvas_.height());
      draw_(p);
    }
    if (greyed) {
      QStyleOption option;
      const QStyle* style = QApplication::style();
      QPixmap grey = style ? style->generatedIconPixmap(QIcon::Disabled, pixmap, &option) : pixmap;
      // The ratio is set again so that the greyed picture keeps its logical size whatever ratio
      // the style's pixmap carries.
      grey.setDevicePixelRatio(scale);
      pixmap = grey;
    }
    // The cache is shared and limited, so an entry can be dropped later; the picture is then
    // simply drawn again.
    QPixmapCache::insert(cacheKey, pixmap);
    return pixmap;
  }

  QString name_;
  QSize canvas_;
  Draw draw_;
  Disabled disabled_;
};

QIcon DrawnIcon(QString name, QSize canvas, DrawnIconEngine::Draw draw,
                DrawnIconEngine::Disabled disabled) {
  // The icon takes ownership of the engine, so nothing here deletes it.
  return QIcon(new DrawnIconEngine(std::move(name), canvas, std::move(draw), disabled));
}

}  // namespace

QIcon CommandIcon(int id) {
  // The main toolbar's commands have pictures; every other command shows none.
  const auto layout = MainToolbarLayout();
  // Id 0 is turned away even if the layout contains it. The empty icon tells the caller that there
  // is no picture.
  if (id == 0 || std::find(layout.begin(), layout.end(), id) == layout.end()) return {};
  // The lambda holds the id by value because the engine draws long after this call has returned.
  // The id in the name gives each command its own cache entries.
  return DrawnIcon(QStringLiteral("command-%1").arg(id), kMainButtonImage,
                   [id](QPainter& painter) { DrawPicture(painter, id); },
                   DrawnIconEngine::Disabled::kGreyed);
}

QIcon WordIcon(const QString& word) {
  // The words only label their selectors: they keep dark when their buttons are disabled.
  return DrawnIcon(QStringLiteral("word-%1").arg(word), kSelectorButtonImage,
                   [word](QPainter& p) {
                     // The whole canvas is the text's rectangle, so the word is centred on the
                     // button image.
                     DrawText(p, QRectF(QPointF(0, 0), kSelectorButtonImage), word, kInk, 12);
                   },
                   DrawnIconEngine::Disabled::kAsNormal);
}

QIcon ApplicationIcon() {
  return DrawnIcon(QStringLiteral("application"), QSize(32, 32), DrawApplicationPicture,
                   DrawnIconEngine::Disabled::kGreyed);
}

}  // namespace ordevan::ui
