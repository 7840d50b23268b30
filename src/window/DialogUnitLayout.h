#pragma once
// The form's layout: every control at the rectangle its dialog units give it while the form
// has its own size. With less height (a small screen, a window manager that shrinks the
// window) the slack goes first: the room between rows and between the groups closes up, down
// to a pixel or two, and frames (the group boxes, the log) shrink around what they hold. A
// control keeps its height, the controls of one row stay in line, and no shown control ever
// reaches into another. The form never grows past its own size and keeps its width.
#include <QLayout>
#include <QRect>
#include <vector>

namespace ordevan::ui {

class DialogUnitLayout final : public QLayout {
 public:
  enum class Kind {
    kFrame,    // shrinks around what it holds
    kControl,  // keeps its height
  };

  explicit DialogUnitLayout(QWidget* parent);
  ~DialogUnitLayout() override;

  // `rect` in pixels, at the form's own size.
  void Add(QWidget* widget, const QRect& rect, Kind kind);
  void SetFormSize(QSize size);

  QSize sizeHint() const override { return size_; }
  QSize minimumSize() const override;
  QSize maximumSize() const override { return size_; }
  Qt::Orientations expandingDirections() const override { return {}; }
  void setGeometry(const QRect& rect) override;
  void invalidate() override;
  void addItem(QLayoutItem* item) override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  int count() const override { return int(entries_.size()); }

 private:
  struct Entry {
    QLayoutItem* item;
    QRect rect;
    Kind kind;
    // Where its top and bottom edges go at the form's least height.
    int leastTop = 0;
    int leastBottom = 0;
  };
  // Each edge as high as the edges above it allow.
  void Pack() const;

  mutable std::vector<Entry> entries_;
  mutable bool packed_ = false;
  mutable int leastHeight_ = 0;
  QSize size_;
};

}  // namespace ordevan::ui
