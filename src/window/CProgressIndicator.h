#pragma once
// The progress of a long operation in the status bar: its caption in the message pane and a
// bar right beside it over the rest of the pane.
#include <QPointer>
#include <QProgressBar>
#include <QString>

#include "window/ProgressGeometry.h"

class QLabel;
class QStatusBar;

namespace ordevan::ui {

inline constexpr char kIdleMessage[] = "Ready";

class CProgressIndicator final : public QProgressBar {
  Q_OBJECT

 public:
  // Lives in `statusBar`, showing its caption in `messagePane` (pane 0, a child of the bar).
  CProgressIndicator(QStatusBar* statusBar, QLabel* messagePane, const QString& caption,
                     int size, int range);
  // Hides the bar and puts the idle text back into the message pane.
  ~CProgressIndicator() override;

  void SetText(const QString& caption);
  void SetPos(int position);
  // Shows the caption and places the bar; also run whenever the pane moves or changes size.
  void Resize();

  const QString& Caption() const { return caption_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QStatusBar> statusBar_;
  QPointer<QLabel> messagePane_;
  QString caption_;
  int size_;
  PaneRect barRect_;
};

}  // namespace ordevan::ui
