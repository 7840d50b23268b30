#pragma once
// The manual that came with the program, shown inside the program: no browser and no network
// needed. Its pages link to one another; an address outside it goes to the desktop.
#include <QUrl>
#include <QWidget>
#include <functional>

class QTextBrowser;

namespace ordevan::ui {

class HelpWindow final : public QWidget {
 public:
  // `openOutside` shows an address that is no page of the manual.
  HelpWindow(QWidget* parent, std::function<bool(const QUrl&)> openOutside);

  // Shows a page of the manual (a local file, with an anchor or not); false when it cannot be
  // read.
  bool Open(const QUrl& page);
  QTextBrowser* Browser() const { return browser_; }

 private:
  void Follow(const QUrl& link);

  QTextBrowser* browser_;
  std::function<bool(const QUrl&)> openOutside_;
};

}  // namespace ordevan::ui
