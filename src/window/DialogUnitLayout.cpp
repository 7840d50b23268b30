#include "window/DialogUnitLayout.h"

#include <QWidget>
#include <algorithm>
#include <cmath>

namespace ordevan::ui {
namespace {

// What is left of the room between two rows, or between two groups, at the least height, and
// of the room between a group's last row and its lower edge.
constexpr int kLeastGap = 2;
constexpr int kLeastFramePadding = 4;
// A frame that holds nothing (the log) keeps at least this share of its height.
constexpr double kEmptyFrameShare = 0.25;

bool Shown(const QLayoutItem* item) { return !item->widget() || !item->widget()->isHidden(); }

}  // namespace

DialogUnitLayout::DialogUnitLayout(QWidget* parent) : QLayout(parent) {
  setContentsMargins(0, 0, 0, 0);
  setSizeConstraint(QLayout::SetMinAndMaxSize);
}

DialogUnitLayout::~DialogUnitLayout() {
  for (Entry& e : entries_) delete e.item;
}

void DialogUnitLayout::Add(QWidget* widget, const QRect& rect, Kind kind) {
  addChildWidget(widget);
  entries_.push_back({new QWidgetItem(widget), rect, kind});
  widget->setGeometry(rect);
  invalidate();
}

void DialogUnitLayout::SetFormSize(QSize size) {
  size_ = size;
  invalidate();
}

void DialogUnitLayout::invalidate() {
  packed_ = false;
  QLayout::invalidate();
}

void DialogUnitLayout::addItem(QLayoutItem* item) {
  // Items without a place of their own sit at the form's corner.
  entries_.push_back({item, QRect(QPoint(0, 0), item->sizeHint()), Kind::kControl});
  invalidate();
}

QLayoutItem* DialogUnitLayout::itemAt(int index) const {
  return index >= 0 && index < count() ? entries_[std::size_t(index)].item : nullptr;
}

QLayoutItem* DialogUnitLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = entries_[std::size_t(index)].item;
  entries_.erase(entries_.begin() + index);
  invalidate();
  return item;
}

void DialogUnitLayout::Pack() const {
  if (packed_) return;
  packed_ = true;
  // Each rule: edge `to` lies at least `offset` below edge `from` (edges 2i top, 2i+1 bottom).
  struct Rule {
    std::size_t from, to;
    int offset;
  };
  std::vector<Rule> rules;
  const std::size_t n = entries_.size();
  const auto top = [](std::size_t i) { return 2 * i; };
  const auto bottom = [](std::size_t i) { return 2 * i + 1; };
  for (std::size_t i = 0; i < n; ++i) {
    const Entry& e = entries_[i];
    const int height = e.rect.height();
    if (e.kind == Kind::kControl) {
      rules.push_back({top(i), bottom(i), height});
      rules.push_back({bottom(i), top(i), -height});
    } else {
      rules.push_back({top(i), bottom(i), int(std::ceil(height * kEmptyFrameShare))});
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    const Entry& a = entries_[i];
    if (!Shown(a.item)) continue;
    for (std::size_t j = 0; j < n; ++j) {
      const Entry& b = entries_[j];
      if (i == j || !Shown(b.item)) continue;
      const bool across = a.rect.left() <= b.rect.right() && b.rect.left() <= a.rect.right();
      if (!across) continue;
      const int aBottom = a.rect.top() + a.rect.height();
      const int bBottom = b.rect.top() + b.rect.height();
      if (a.kind == Kind::kFrame && a.rect.contains(b.rect) && a.rect != b.rect) {
        // What a frame holds keeps its place under the frame's title and its room above the
        // frame's lower edge.
        rules.push_back({top(i), top(j), b.rect.top() - a.rect.top()});
        rules.push_back({bottom(j), bottom(i), std::min(kLeastFramePadding, aBottom - bBottom)});
      } else if (b.kind == Kind::kFrame && b.rect.contains(a.rect)) {
        continue;  // the rules of the pair the other way round
      } else if (aBottom <= b.rect.top()) {
        rules.push_back({bottom(i), top(j), std::min(kLeastGap, b.rect.top() - aBottom)});
      } else if (a.rect.top() <= b.rect.top()) {
        // One row: the two keep their places to one another.
        rules.push_back({top(i), top(j), b.rect.top() - a.rect.top()});
        rules.push_back({top(j), top(i), a.rect.top() - b.rect.top()});
      }
    }
  }
  // The edges as high as the rules allow. The form's own places keep every rule, so this ends
  // with no edge below its own place.
  std::vector<int> edge(2 * n, 0);
  for (std::size_t pass = 0; pass < 4 * n + 4; ++pass) {
    bool moved = false;
    for (const Rule& r : rules) {
      if (edge[r.to] < edge[r.from] + r.offset) {
        edge[r.to] = edge[r.from] + r.offset;
        moved = true;
      }
    }
    if (!moved) break;
  }
  int lowest = 0, ownLowest = 0;
  for (std::size_t i = 0; i < n; ++i) {
    Entry& e = entries_[i];
    e.leastTop = std::min(edge[top(i)], e.rect.top());
    e.leastBottom = std::min(edge[bottom(i)], e.rect.top() + e.rect.height());
    if (!Shown(e.item)) continue;
    lowest = std::max(lowest, e.leastBottom);
    ownLowest = std::max(ownLowest, e.rect.top() + e.rect.height());
  }
  leastHeight_ = std::min(size_.height(), lowest + std::max(0, size_.height() - ownLowest));
}

QSize DialogUnitLayout::minimumSize() const {
  Pack();
  return {size_.width(), leastHeight_};
}

void DialogUnitLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  Pack();
  // From the least height (0) to the form's own (1), every edge on the line between its two
  // places: a rule that holds at both ends holds in between.
  const int span = size_.height() - leastHeight_;
  const double t = span > 0 ? std::clamp(double(rect.height() - leastHeight_) / span, 0.0, 1.0) : 1.0;
  const auto at = [t](int least, int own) {
    return int(std::lround(least + t * double(own - least)));
  };
  for (const Entry& e : entries_) {
    const int top = at(e.leastTop, e.rect.top());
    const int height = e.kind == Kind::kFrame
                           ? at(e.leastBottom, e.rect.top() + e.rect.height()) - top
                           : e.rect.height();
    const QRect placed(rect.left() + e.rect.left(), rect.top() + top, e.rect.width(), height);
    if (QWidget* w = e.item->widget()) {
      w->setGeometry(placed);
    } else {
      e.item->setGeometry(placed);
    }
  }
}

}  // namespace ordevan::ui
