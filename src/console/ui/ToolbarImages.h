#pragma once
// The toolbar pictures and the application icon, drawn when the window is built so the
// program needs no image files beside it.
#include <QIcon>
#include <QSize>
#include <QString>

namespace ordevan::ui {

inline constexpr QSize kMainButtonImage{24, 22};
inline constexpr QSize kSelectorButtonImage{48, 18};

// The picture of a main-toolbar command; an empty icon for any other id.
QIcon CommandIcon(int id);
// A selector-toolbar button: the word itself on a plain face.
QIcon WordIcon(const QString& word);
QIcon ApplicationIcon();

}  // namespace ordevan::ui
