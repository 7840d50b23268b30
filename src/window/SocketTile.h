#pragma once
// One socket as production mode shows it, to be read from the operator's seat: the socket's
// number, a tick or a cross drawn as a shape, and a word, on the colour of the result, so that
// neither the colour nor the word alone has to tell it. At the tile's full size every glyph is
// at least kGlyphHeight pixels tall; the tile shrinks its glyphs only when the window cannot
// give it that size (a small screen at a high scale factor).
#include <QFont>
#include <QRectF>
#include <QWidget>

#include "console/Operation.h"
#include "window/ResultPresentation.h"

namespace ordevan::ui {

class SocketTile final : public QWidget {
  Q_OBJECT

 public:
  // About 10 mm on a 24-inch screen of 1920 x 1080 pixels.
  static constexpr int kGlyphHeight = 36;

  SocketTile(int socket, QWidget* parent = nullptr);

  void SetState(TileState state, Operation operation);
  TileState State() const { return state_; }
  int Socket() const { return socket_; }
  QString Word() const { return word_; }

  // The font of the number and the word at the tile's full size, and at its present size.
  static QFont FullFont();
  QFont GlyphFont() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // How much of the full size the tile's present size allows, at most 1.
  double Scale() const;

  int socket_;
  TileState state_ = TileState::kIdle;
  QString word_;
};

}  // namespace ordevan::ui
