/*
 * Shows local manual pages in a text browser and sends other addresses to the callback. Clicked
 * links come to Follow, which either loads the page through Open or calls openOutside_.
 */
#include "window/HelpWindow.h"

#include <QFileInfo>
#include <QKeySequence>
#include <QShortcut>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace ordevan::ui {

HelpWindow::HelpWindow(QWidget* parent, std::function<bool(const QUrl&)> openOutside)
    : QWidget(parent, Qt::Window), openOutside_(std::move(openOutside)) {
  setObjectName(QStringLiteral("help_window"));
  setWindowTitle(QStringLiteral("Ordevan manual"));
  browser_ = new QTextBrowser(this);
  browser_->setObjectName(QStringLiteral("help_browser"));
  // Links are followed here, so that nothing of the network is ever asked for.
  browser_->setOpenLinks(false);
  browser_->setOpenExternalLinks(false);
  connect(browser_, &QTextBrowser::anchorClicked, this, &HelpWindow::Follow);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(browser_);
  auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(close, &QShortcut::activated, this, &QWidget::close);
  resize(820, 640);
}

bool HelpWindow::Open(const QUrl& page) {
  // toLocalFile leaves the anchor out, so a page address ending in "#part" is checked as the plain
  // file.
  if (!page.isLocalFile() || !QFileInfo(page.toLocalFile()).isFile()) return false;
  browser_->setSource(page);
  return !browser_->document()->isEmpty();
}

void HelpWindow::Follow(const QUrl& link) {
  const QUrl target = browser_->source().resolved(link);
  if (target.isLocalFile()) {
    Open(target);
    return;
  }
  if (openOutside_) openOutside_(target);
}

}  // namespace ordevan::ui
