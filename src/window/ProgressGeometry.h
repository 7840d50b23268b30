#pragma once
// Where the status-bar progress bar goes: right of its caption, over its share of what is left
// of the message pane. Kept free of widgets so the rule can be checked by itself.

namespace ordevan::ui {

struct PaneRect {
  int left = 0;
  int top = 0;
  int right = 0;   // exclusive, as the pane's edges are measured
  int bottom = 0;  // exclusive
  bool operator==(const PaneRect&) const = default;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

// captionWidth and blankWidth in the status bar's font; pane is the message pane in status-bar
// coordinates; sizePercent is the bar's share of the free width. A caption wider than the pane
// leaves a bar of zero width.
PaneRect ProgressBarRect(int captionWidth, int blankWidth, const PaneRect& pane, int sizePercent);

}  // namespace ordevan::ui
