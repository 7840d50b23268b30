#pragma once
// The modal dialogs the window opens for the console, behind one seam: the window's own set,
// or another that answers them without an operator (the tests bring one).
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "catalogue/DeviceListFile.h"
#include "imagefiles/DataFileProblem.h"

class QWidget;

namespace ordevan {
class DumpDataModel;
}

namespace ordevan::ui {

// The password dialogs show and collect only: every press of their send button hands the
// typed texts to the window's handler, which calls the operation with them, tells nothing more
// and says whether the dialog closes. The operation wipes the texts it was given. The dialog
// keeps its boxes as typed while it stays open and forgets them when it closes.
using PasswordPress = std::function<bool(std::string& password)>;
using PasswordChangePress = std::function<bool(std::string& current, std::string& next)>;

// The file File Open took, and how the operator chose to read it (the dialog's file type).
struct ChosenDataFile {
  ChosenDataFile(QString p, DataFileReading r = DataFileReading::kByContent)
      : path(std::move(p)), reading(r) {}
  QString path;
  DataFileReading reading;
};

// File Open's file types: the data files by their names, every file, both read by what they
// hold; and every file as a binary image, whatever it holds.
inline constexpr const char* kDataFilesFilter =
    "HEX File(*.hex) BIN File(*.bin) S-record File(*.s19 *.s28 *.s37 *.srec *.mot) "
    "ELF File(*.elf *.axf *.out) "
    "(*.hex *.bin *.s19 *.s28 *.s37 *.srec *.mot *.elf *.axf *.out)";
inline constexpr const char* kAllFilesFilter = "All files (*)";
inline constexpr const char* kBinaryImageFilter = "Any file as a binary image (*)";

class WindowDialogs {
 public:
  virtual ~WindowDialogs() = default;

  // Select Device: the product chosen with OK.
  virtual std::optional<DeviceChoice> SelectDevice(QWidget* parent) = 0;
  // The files File Open, Save Log and Open Job take; nothing when cancelled.
  virtual std::optional<ChosenDataFile> OpenDataFile(QWidget* parent) = 0;
  virtual std::optional<QString> SaveLogFile(QWidget* parent) = 0;
  virtual std::optional<QString> OpenJobFile(QWidget* parent) = 0;
  // Password Change: open until a press returns true or the operator chooses "Exit".
  virtual void PasswordChange(QWidget* parent, const PasswordChangePress& change) = 0;
  // Check Password: one press, then closed; true only when that press returned true.
  // "Cancel" returns false without a press.
  virtual bool CheckPassword(QWidget* parent, const PasswordPress& check) = 0;
  // Clear Count: open until a press returns true or "Exit".
  virtual void ClearCount(QWidget* parent, const PasswordPress& clear) = 0;
  // Key Lock: open until a press returns true or "Exit"; the button shows caption(), asked
  // again after every press.
  virtual void KeyLock(QWidget* parent, const std::function<std::string()>& caption,
                       const PasswordPress& press) = 0;
  // Dump Data: shows the model's table and address and hands its buttons to the model, which
  // has read its first page; `afterEachRead` runs after every page the model reads.
  virtual void Dump(QWidget* parent, DumpDataModel& model,
                    const std::function<void()>& afterEachRead) = 0;
};

// The window's own dialogs. File Open opens where the last data file came from, and the dump
// window as large as the operator left it.
class StandardDialogs final : public WindowDialogs {
 public:
  std::optional<DeviceChoice> SelectDevice(QWidget* parent) override;
  std::optional<ChosenDataFile> OpenDataFile(QWidget* parent) override;
  std::optional<QString> SaveLogFile(QWidget* parent) override;
  std::optional<QString> OpenJobFile(QWidget* parent) override;
  void PasswordChange(QWidget* parent, const PasswordChangePress& change) override;
  bool CheckPassword(QWidget* parent, const PasswordPress& check) override;
  void ClearCount(QWidget* parent, const PasswordPress& clear) override;
  void KeyLock(QWidget* parent, const std::function<std::string()>& caption,
               const PasswordPress& press) override;
  void Dump(QWidget* parent, DumpDataModel& model,
            const std::function<void()>& afterEachRead) override;
};

}  // namespace ordevan::ui
