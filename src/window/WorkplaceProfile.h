#pragma once
// What the window remembers of the operator's workplace between runs, in the profile (the
// application's organisation and name): where and how large the main window was, the folder
// the last data file was opened from, and the dump window's size. Nothing of the operator's
// work (device, voltages, options, file names, log) goes there.
#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

namespace ordevan::ui::workplace {

QByteArray MainWindowGeometry();  // empty when none was kept
void KeepMainWindowGeometry(const QByteArray& geometry);

QString FileOpenFolder();  // empty when none was kept or it is gone
void KeepFileOpenFolder(const QString& folder);

QSize DumpWindowSize();  // invalid when none was kept
void KeepDumpWindowSize(QSize size);

// Every key the window writes, for the check that nothing else goes there.
QStringList Keys();

}  // namespace ordevan::ui::workplace
