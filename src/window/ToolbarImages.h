#pragma once
// The toolbar pictures and the application icon, drawn by the program itself at the
// resolution of the screen they are shown on, so they stay sharp at every scale factor and the
// program needs no image files beside it.
#include <QIcon>
#include <QSize>
#include <QString>

namespace ordevan::ui {

inline constexpr QSize kMainButtonImage{24, 22};
inline constexpr QSize kSelectorButtonImage{48, 18};

// The picture of a main-toolbar command; an empty icon for any other id.
QIcon CommandIcon(int id);
// A selector-toolbar button: the word itself on a plain face, as dark when disabled.
QIcon WordIcon(const QString& word);
QIcon ApplicationIcon();

}  // namespace ordevan::ui
