#pragma once
// A read-only box that looks like an input box: black text on white, not the grey of a
// read-only or disabled control. The log is one (multi-line), so are the single-line boxes
// that show what the unit reported.
#include <QColor>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <type_traits>

namespace ordevan::ui {

inline constexpr QRgb kWhiteEditText = 0x000000;
inline constexpr QRgb kWhiteEditBackground = 0xFFFFFF;

template <typename Edit>
class CWhiteEdit : public Edit {
 public:
  explicit CWhiteEdit(QWidget* parent = nullptr) : Edit(parent) {
    Edit::setReadOnly(true);
    QPalette p = Edit::palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
      p.setColor(group, QPalette::Base, QColor(kWhiteEditBackground));
      p.setColor(group, QPalette::Text, QColor(kWhiteEditText));
    }
    Edit::setPalette(p);
    if constexpr (std::is_base_of_v<QLineEdit, Edit>) Edit::setAlignment(Qt::AlignCenter);
  }
};

using CWhiteLineEdit = CWhiteEdit<QLineEdit>;
using CWhiteLogEdit = CWhiteEdit<QPlainTextEdit>;

}  // namespace ordevan::ui
