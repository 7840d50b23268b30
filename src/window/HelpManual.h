#pragma once
// The Help menu's two web addresses, with the manual that ships with the program for when the
// web cannot be reached: no network, or no program to show the address.
#include <QString>
#include <QUrl>
#include <functional>

namespace ordevan::ui {

struct HelpAccess {
  std::function<bool(const QUrl&)> open;  // asks the desktop to show an address
  std::function<bool()> knownOffline;     // true only when the machine says it has no network
  QString localManual;                    // the manual's first page; empty when none was found
};

// The desktop's own opener, the machine's own network state, and the manual beside the program.
HelpAccess DesktopHelpAccess();

// The manual's first page: beside the program (a build tree, an unpacked archive) or where an
// installation puts it relative to the program; empty when it is in neither place.
QString FindLocalManual(const QString& programDir);

enum class HelpShown { kWebPage, kLocalManual, kNothing };

// The web address, unless the machine knows it is offline or nothing can show the address;
// then the local manual.
HelpShown OpenHelpPage(const HelpAccess& access, const QUrl& web);

// Help items 32916 and 32917.
HelpShown OnHelpManual(const HelpAccess& access);
HelpShown OnHelpWebSite(const HelpAccess& access);

}  // namespace ordevan::ui
