/*
 * Shows a help address through the desktop, with the shipped manual as the second choice. Both
 * menu handlers hand their address to OpenHelpPage, which touches the outside only through the
 * HelpAccess it is given; DesktopHelpAccess fills that with the real opener, network state and
 * manual path.
 */
#include "window/HelpManual.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QNetworkInformation>

#include "window/HelpLinks.h"

namespace ordevan::ui {
namespace {

bool KnownOffline() {
  // Loaded once, on the first use of Help; a machine without a backend is "not known".
  static const bool loaded = QNetworkInformation::loadDefaultBackend();
  const QNetworkInformation* info = loaded ? QNetworkInformation::instance() : nullptr;
  // With no network information the answer is "not offline", so the web address is still tried
  // first.
  if (!info) return false;
  const auto reach = info->reachability();
  return reach == QNetworkInformation::Reachability::Disconnected ||
         reach == QNetworkInformation::Reachability::Local;
}

}  // namespace

HelpAccess DesktopHelpAccess() {
  return {[](const QUrl& url) { return QDesktopServices::openUrl(url); }, KnownOffline,
          FindLocalManual(QCoreApplication::applicationDirPath())};
}

QString FindLocalManual(const QString& programDir) {
  // A relative candidate is resolved against programDir, an absolute one is used as it is. The
  // first regular file wins, so a manual beside the program hides an installed one.
  const QDir dir(programDir);
  for (const QString& candidate :
       {QStringLiteral("manual/index.html"),
        QStringLiteral(ORDEVAN_MANUAL_FROM_PROGRAM_DIR "/index.html")}) {
    const QFileInfo page(dir.filePath(candidate));
    if (page.isFile()) return page.canonicalFilePath();
  }
  return {};
}

HelpShown OpenHelpPage(const HelpAccess& access, const QUrl& web) {
  const bool offline = access.knownOffline && access.knownOffline();
  // Only a true from open ends the search; a refusal falls through to the local manual.
  if (!offline && access.open && access.open(web)) return HelpShown::kWebPage;
  if (!access.localManual.isEmpty() && access.open &&
      access.open(QUrl::fromLocalFile(access.localManual))) {
    return HelpShown::kLocalManual;
  }
  // Offline, but the machine may still be wrong about it.
  if (offline && access.open && access.open(web)) return HelpShown::kWebPage;
  return HelpShown::kNothing;
}

HelpShown OnHelpManual(const HelpAccess& access) {
  return OpenHelpPage(access, QUrl(QString::fromLatin1(kUserManualUrl)));
}

HelpShown OnHelpWebSite(const HelpAccess& access) {
  return OpenHelpPage(access, QUrl(QString::fromLatin1(kWebSiteUrl)));
}

}  // namespace ordevan::ui
