// The toolbar pictures on screens of every scale: drawn afresh at the screen's own resolution,
// never a 1x picture blown up, and the label words as dark when disabled as when enabled.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <cstdlib>

#include "window/CommandTable.h"
#include "window/ToolbarImages.h"

namespace ordevan::ui::testing {
namespace {

QImage Rgba(const QPixmap& pixmap) {
  return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// How far two pictures of the same size lie apart, summed over every channel of every pixel.
long Distance(const QImage& a, const QImage& b) {
  long d = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      d += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
           std::abs(qBlue(p) - qBlue(q)) + std::abs(qAlpha(p) - qAlpha(q));
    }
  }
  return d;
}

struct Picture {
  const char* name;
  QIcon icon;
  QSize size;
};

std::vector<Picture> Pictures() {
  std::vector<Picture> pictures;
  for (int id : MainToolbarLayout()) {
    if (id != 0) pictures.push_back({FindCommand(id)->prompt, CommandIcon(id), kMainButtonImage});
  }
  for (const char* word : {"Device", "VDD", "VPP"}) {
    pictures.push_back({word, WordIcon(QString::fromLatin1(word)), kSelectorButtonImage});
  }
  pictures.push_back({"application", ApplicationIcon(), QSize(32, 32)});
  return pictures;
}

TEST(ToolbarImages, EveryPictureIsDrawnAtTheScaleOfTheScreen) {
  for (const Picture& p : Pictures()) {
    SCOPED_TRACE(p.name);
    const QImage one = Rgba(p.icon.pixmap(p.size, 1.0));
    ASSERT_TRUE(one.size() == p.size);
    for (const qreal scale : {1.5, 2.0}) {
      const QPixmap pixmap = p.icon.pixmap(p.size, scale);
      EXPECT_EQ(pixmap.devicePixelRatio(), scale);
      ASSERT_TRUE(pixmap.size() == (QSizeF(p.size) * scale).toSize()) << scale;
      EXPECT_TRUE(pixmap.deviceIndependentSize().toSize() == p.size) << scale;
    }
    // Sharper than the 1x picture blown up, however it is blown up; and the same picture.
    const QImage two = Rgba(p.icon.pixmap(p.size, 2.0));
    for (const Qt::TransformationMode mode : {Qt::FastTransformation, Qt::SmoothTransformation}) {
      const QImage blownUp = one.scaled(two.size(), Qt::IgnoreAspectRatio, mode);
      EXPECT_GT(Distance(two, blownUp), 0) << mode;
    }
    const QImage shrunk = two.scaled(p.size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const long worst = 4L * 255 * p.size.width() * p.size.height();
    EXPECT_LT(Distance(shrunk, one), worst / 10);
  }
}

// The toolbar greys a disabled command's picture; the selector bar's words are labels and stay
// dark at every scale.
TEST(ToolbarImages, OnlyTheCommandPicturesGreyOutWhenDisabled) {
  for (const Picture& p : Pictures()) {
    SCOPED_TRACE(p.name);
    if (p.size == QSize(32, 32)) continue;
    const bool word = p.size == kSelectorButtonImage;
    for (const qreal scale : {1.0, 2.0}) {
      const QImage normal = Rgba(p.icon.pixmap(p.size, scale, QIcon::Normal));
      const QImage disabled = Rgba(p.icon.pixmap(p.size, scale, QIcon::Disabled));
      ASSERT_TRUE(disabled.size() == normal.size()) << scale;
      if (word) {
        EXPECT_TRUE(disabled == normal) << scale;
      } else {
        EXPECT_GT(Distance(disabled, normal), 0) << scale;
      }
    }
  }
}

}  // namespace
}  // namespace ordevan::ui::testing
