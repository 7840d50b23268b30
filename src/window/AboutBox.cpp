/*
 * Builds the fixed-size About dialog from positions in dialog units and shows it modally through
 * OnAppAbout.
 */
#include "window/AboutBox.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "window/CMainFrame.h"
#include "window/HelpLinks.h"
#include "window/ToolbarImages.h"

namespace ordevan::ui {

AboutBox::AboutBox(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("dialog_100"));
  setWindowTitle(QString::fromLatin1(kAboutCaption));
  setFont(FormFont());
  // Taken after setFont, because the units are derived from the dialog's font and place nearly
  // everything below.
  const DialogUnits u = DialogUnitsOf(font());

  auto* frame = new QFrame(this);
  frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
  frame->setGeometry(u.Rect(5, 3, 196, 30));

  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("about_icon"));
  icon->setPixmap(ApplicationIcon().pixmap(32, 32));
  // The position scales with the font, but the size stays 32 pixels to match the pixmap.
  icon->setGeometry(u.X(10), u.Y(11), 32, 32);

  auto* version = new QLabel(QString::fromLatin1(kAboutVersionLine), this);
  version->setObjectName(QStringLiteral("about_version"));
  version->setTextFormat(Qt::PlainText);
  version->setGeometry(u.Rect(34, 11, 102, 8));

  auto* notice = new QLabel(QString::fromLatin1(kAboutNoticeLine), this);
  notice->setObjectName(QStringLiteral("about_notice"));
  notice->setTextFormat(Qt::PlainText);
  QRect noticeRect = u.Rect(34, 20, 81, 8);
  // Widens the label past its 81 units when the text needs more in the current font, so that the
  // notice is not cut off.
  noticeRect.setWidth(std::max(noticeRect.width(), notice->sizeHint().width()));
  notice->setGeometry(noticeRect);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("button_1"));
  ok->setDefault(true);
  ok->setGeometry(u.Rect(144, 11, 50, 12));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  setFixedSize(u.X(206), u.Y(38));
}

// Blocks until the box is closed, which is why the dialog can live on the stack.
void OnAppAbout(QWidget* parent) {
  AboutBox box(parent);
  box.exec();
}

}  // namespace ordevan::ui
