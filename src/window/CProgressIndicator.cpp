/*
 * Ties a progress display to the life of one object: construction puts it up and destruction puts
 * the idle text back. Constructor, SetText and the event filter all go through Resize, which
 * measures the caption and places the bar beside it.
 */
#include "window/CProgressIndicator.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QStatusBar>

namespace ordevan::ui {

CProgressIndicator::CProgressIndicator(QStatusBar* statusBar, QLabel* messagePane,
                                       const QString& caption, int size, int range)
    : QProgressBar(statusBar), statusBar_(statusBar), messagePane_(messagePane),
      caption_(caption), size_(size) {
  setObjectName(QStringLiteral("progress_1"));
  setTextVisible(false);
  setRange(0, range);
  setValue(0);
  setGeometry(QRect());
  // Must come before Resize, which writes the caption only when the bar is visible.
  show();
  if (messagePane_) messagePane_->installEventFilter(this);
  Resize();
}

CProgressIndicator::~CProgressIndicator() {
  hide();
  // The guarded pointers turn null if Qt has already deleted the pane or the status bar.
  if (messagePane_) {
    messagePane_->removeEventFilter(this);
    messagePane_->setText(QString::fromLatin1(kIdleMessage));
  }
  if (statusBar_) statusBar_->clearMessage();
}

void CProgressIndicator::SetText(const QString& caption) {
  caption_ = caption;
  Resize();
}

void CProgressIndicator::SetPos(int position) { setValue(position); }

void CProgressIndicator::Resize() {
  if (!statusBar_ || !messagePane_) return;
  if (isVisible()) {
    // A hovering prompt may have taken the pane; the caption takes it back.
    statusBar_->clearMessage();
    messagePane_->setText(caption_);
    // Painted at once, since a long operation may not return to the event loop soon.
    statusBar_->repaint();
  }
  const QFontMetrics fm = statusBar_->fontMetrics();
  const QRect pane = messagePane_->geometry();
  // The right and bottom edges are exclusive: a pane at left 2 and 100 wide ends at 102, where
  // QRect::right() would say 101.
  const PaneRect rect =
      ProgressBarRect(fm.horizontalAdvance(caption_), fm.horizontalAdvance(QLatin1Char(' ')),
                      {pane.left(), pane.top(), pane.left() + pane.width(),
                       pane.top() + pane.height()},
                      size_);
  if (!(rect == barRect_)) {
    setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
    repaint();
  }
  barRect_ = rect;
}

bool CProgressIndicator::eventFilter(QObject* watched, QEvent* event) {
  if (watched == messagePane_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
    Resize();
  }
  return QProgressBar::eventFilter(watched, event);
}

}  // namespace ordevan::ui
