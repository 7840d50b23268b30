#include "window/ProgressGeometry.h"

namespace ordevan::ui {

PaneRect ProgressBarRect(int captionWidth, int blankWidth, const PaneRect& pane, int sizePercent) {
  PaneRect bar = pane;
  // Two blanks of margin either side of a two-blank gap, counted from the status bar's edge.
  bar.left = captionWidth + 4 * blankWidth;
  bar.right = bar.left + (pane.right - bar.left) * sizePercent / 100;
  if (bar.right < bar.left) bar.right = bar.left;
  const int inset = pane.Height() / 10;
  bar.top = pane.top + inset;
  bar.bottom = pane.bottom - inset;
  return bar;
}

}  // namespace ordevan::ui
