/*
 * Reads and writes the few values kept between runs through a default QSettings, and checks folder
 * and size on reading, so callers get an empty or invalid value instead of an unusable one.
 */
#include "window/WorkplaceProfile.h"

#include <QDir>
#include <QSettings>

namespace ordevan::ui::workplace {
namespace {

const QString kMainWindowGeometry = QStringLiteral("Workplace/MainWindowGeometry");
const QString kFileOpenFolder = QStringLiteral("Workplace/FileOpenFolder");
const QString kDumpWindowSize = QStringLiteral("Workplace/DumpWindowSize");

}  // namespace

QByteArray MainWindowGeometry() { return QSettings().value(kMainWindowGeometry).toByteArray(); }

void KeepMainWindowGeometry(const QByteArray& geometry) {
  QSettings().setValue(kMainWindowGeometry, geometry);
}

QString FileOpenFolder() {
  const QString folder = QSettings().value(kFileOpenFolder).toString();
  return !folder.isEmpty() && QDir(folder).exists() ? folder : QString();
}

void KeepFileOpenFolder(const QString& folder) { QSettings().setValue(kFileOpenFolder, folder); }

QSize DumpWindowSize() {
  const QSize size = QSettings().value(kDumpWindowSize).toSize();
  // QSize counts 0x300 as valid though it is empty, so both are asked; a missing key gives an
  // invalid size anyway.
  return size.isValid() && !size.isEmpty() ? size : QSize();
}

void KeepDumpWindowSize(QSize size) { QSettings().setValue(kDumpWindowSize, size); }

// A new key must be added here too.
QStringList Keys() { return {kMainWindowGeometry, kFileOpenFolder, kDumpWindowSize}; }

}  // namespace ordevan::ui::workplace
