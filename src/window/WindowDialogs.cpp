/*
 * Runs the window's modal dialogs and turns each outcome into a plain value, with an empty
 * optional or false for a cancelled one. Dialogs that need a password get a handler to call on a
 * press, so the typed text does not come back through the return value. Two of them carry
 * something from one run to the next through the workplace profile: the data file dialog its
 * folder, the dump window its size.
 */
#include "window/WindowDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QScreen>

#include "window/PasswordDialogs.h"
#include "window/ShiftDialog.h"
#include "window/CSelectDeviceDlg.h"
#include "window/WorkplaceProfile.h"
#include "window/CDumpDataDlg.h"

namespace ordevan::ui {

std::optional<DeviceChoice> StandardDialogs::SelectDevice(QWidget* parent) {
  return CSelectDeviceDlg(parent).Run();
}

std::optional<ChosenDataFile> StandardDialogs::OpenDataFile(QWidget* parent) {
  // The folder is empty when none was kept or it is gone; Qt then starts in the current directory.
  QFileDialog dialog(parent, QStringLiteral("Open"), workplace::FileOpenFolder());
  dialog.setNameFilters({QString::fromLatin1(kDataFilesFilter), QString::fromLatin1(kAllFilesFilter),
                         QString::fromLatin1(kBinaryImageFilter)});
  dialog.setObjectName(QStringLiteral("dialog_file_open"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  const QString path = dialog.selectedFiles().first();
  if (path.isEmpty()) return std::nullopt;
  // Kept as soon as the file is chosen, before the caller has read it, so a file that turns out
  // unreadable still moves the starting folder.
  workplace::KeepFileOpenFolder(QFileInfo(path).absolutePath());
  // The whole filter text is compared because "All files" and the binary image type share the
  // pattern (*); only their wording tells them apart.
  const bool asBinary = dialog.selectedNameFilter() == QString::fromLatin1(kBinaryImageFilter);
  return ChosenDataFile(path, asBinary ? DataFileReading::kBinary : DataFileReading::kByContent);
}

std::optional<QString> StandardDialogs::SaveLogFile(QWidget* parent) {
  const QString chosen = QFileDialog::getSaveFileName(
      parent, QStringLiteral("Save Log"), QDir::home().filePath(QStringLiteral("ordevan.log")),
      QStringLiteral("Log files (*.log *.txt);;All files (*)"));
  if (chosen.isEmpty()) return std::nullopt;
  return chosen;
}

std::optional<QString> StandardDialogs::OpenJobFile(QWidget* parent) {
  // Unlike OpenDataFile, this neither starts from the kept folder nor changes it.
  QFileDialog dialog(parent, QStringLiteral("Open Job"), QString(),
                     QStringLiteral("Job files (*.job *.ojob);;All files (*)"));
  dialog.setObjectName(QStringLiteral("dialog_open_job"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  const QString path = dialog.selectedFiles().first();
  if (path.isEmpty()) return std::nullopt;
  return path;
}

void StandardDialogs::PasswordChange(QWidget* parent,
                                     const PasswordChangePress& change) {
  CPasswordChangeDlg(parent).Run(change);
}

bool StandardDialogs::CheckPassword(QWidget* parent, const PasswordPress& check) {
  return CCheckPasswordDlg(parent).Run(check);
}

bool StandardDialogs::UnlockPassword(QWidget* parent, const std::string& note,
                                     const UnlockPress& press) {
  return CCheckPasswordDlg(parent).RunUntilAccepted(note, press);
}

std::optional<ShiftEntry> StandardDialogs::Shift(QWidget* parent, const QString& jobName,
                                                 const ShiftEntry& proposed) {
  return ShiftDialog(jobName, proposed, parent).Run();
}

bool StandardDialogs::ConfirmInterlock(QWidget* parent, const std::string& question) {
  QString text = QString::fromStdString(question);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QMessageBox box(QMessageBox::Question, QStringLiteral("Ordevan"), text,
                  QMessageBox::Yes | QMessageBox::No, parent);
  // Enter answers No, and Escape does too, so only a deliberate Yes returns true.
  box.setDefaultButton(QMessageBox::No);
  box.setObjectName(QStringLiteral("interlock_question"));
  return box.exec() == QMessageBox::Yes;
}

void StandardDialogs::ClearCount(QWidget* parent, const PasswordPress& clear) {
  CClearCountDlg(parent).Run(clear);
}

void StandardDialogs::KeyLock(QWidget* parent, const std::function<std::string()>& caption,
                              const PasswordPress& press) {
  CKeyLockDlg(parent).Run(caption, press);
}

void StandardDialogs::Dump(QWidget* parent, DumpDataModel& model,
                           const std::function<void()>& afterEachRead) {
  CDumpDataDlg dialog(model, parent);
  // Set before exec(), which returns only when the dialog closes.
  dialog.SetAfterEachRead(afterEachRead);
  // As large as the operator left it, within the screen.
  if (const QSize kept = workplace::DumpWindowSize(); kept.isValid()) {
    const QScreen* screen = parent ? parent->screen() : nullptr;
    // Each side is cut on its own: 1600x1200 kept, on a screen with 1366x728 available, opens at
    // 1366x728. Without a parent there is no screen to ask and the kept size is used as it is.
    dialog.resize(screen ? kept.boundedTo(screen->availableSize()) : kept);
  }
  dialog.exec();
  // The result of exec() is not looked at, so the size is kept however the dialog was closed.
  workplace::KeepDumpWindowSize(dialog.size());
}

}  // namespace ordevan::ui
