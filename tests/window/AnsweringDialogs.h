#pragma once
// The window's dialogs with any of them answered by the test instead: an answer left empty
// opens the window's own dialog. Two answer without a dialog when the test gives none: the
// production lock's password dialog takes `checkPassword`'s answer as its one press, Open
// Job's shift takes what it proposes, else a shift of the test's, and the interlock's question
// is answered yes (and counted), as the tests from before it expect their operations to run.
#include <functional>
#include <optional>

#include "window/WindowDialogs.h"

namespace ordevan::ui::testing {

class AnsweringDialogs final : public WindowDialogs {
 public:
  std::function<std::optional<DeviceChoice>(QWidget*)> selectDevice;
  std::function<std::optional<ChosenDataFile>(QWidget*)> dataFile;
  std::function<std::optional<QString>(QWidget*)> saveLogFile;
  std::function<std::optional<QString>(QWidget*)> jobFile;
  std::function<void(QWidget*, const PasswordChangePress&)> passwordChange;
  std::function<bool(QWidget*, const PasswordPress&)> checkPassword;
  std::function<bool(QWidget*, const std::string& note, const UnlockPress&)> unlockPassword;
  std::function<std::optional<ShiftEntry>(QWidget*, const QString& job, const ShiftEntry&)> shift;
  std::function<bool(QWidget*, const std::string& question)> interlock;
  int interlockAsked = 0;
  std::function<void(QWidget*, const PasswordPress&)> clearCount;
  std::function<void(QWidget*, const std::function<std::string()>&,
                     const PasswordPress&)>
      keyLock;
  std::function<void(QWidget*, DumpDataModel&)> dump;

  std::optional<DeviceChoice> SelectDevice(QWidget* parent) override {
    return selectDevice ? selectDevice(parent) : own_.SelectDevice(parent);
  }
  std::optional<ChosenDataFile> OpenDataFile(QWidget* parent) override {
    return dataFile ? dataFile(parent) : own_.OpenDataFile(parent);
  }
  std::optional<QString> SaveLogFile(QWidget* parent) override {
    return saveLogFile ? saveLogFile(parent) : own_.SaveLogFile(parent);
  }
  std::optional<QString> OpenJobFile(QWidget* parent) override {
    return jobFile ? jobFile(parent) : own_.OpenJobFile(parent);
  }
  void PasswordChange(QWidget* parent, const PasswordChangePress& change) override {
    passwordChange ? passwordChange(parent, change) : own_.PasswordChange(parent, change);
  }
  bool CheckPassword(QWidget* parent, const PasswordPress& check) override {
    return checkPassword ? checkPassword(parent, check) : own_.CheckPassword(parent, check);
  }
  bool UnlockPassword(QWidget* parent, const std::string& note, const UnlockPress& press) override {
    if (unlockPassword) return unlockPassword(parent, note, press);
    if (checkPassword) {
      return checkPassword(parent, [&press](std::string& password) { return press(password).close; });
    }
    return own_.UnlockPassword(parent, note, press);
  }
  std::optional<ShiftEntry> Shift(QWidget* parent, const QString& job,
                                  const ShiftEntry& proposed) override {
    if (shift) return shift(parent, job, proposed);
    ShiftEntry answer = proposed;
    if (answer.operatorName.empty()) answer.operatorName = "tester";
    if (answer.lot.empty()) answer.lot = "lot-1";
    return answer;
  }
  bool ConfirmInterlock(QWidget* parent, const std::string& question) override {
    ++interlockAsked;
    return interlock ? interlock(parent, question) : true;
  }
  void ClearCount(QWidget* parent, const PasswordPress& clear) override {
    clearCount ? clearCount(parent, clear) : own_.ClearCount(parent, clear);
  }
  void KeyLock(QWidget* parent, const std::function<std::string()>& caption,
               const PasswordPress& press) override {
    keyLock ? keyLock(parent, caption, press) : own_.KeyLock(parent, caption, press);
  }
  void Dump(QWidget* parent, DumpDataModel& model,
            const std::function<void()>& afterEachRead) override {
    dump ? dump(parent, model) : own_.Dump(parent, model, afterEachRead);
  }

 private:
  StandardDialogs own_;
};

}  // namespace ordevan::ui::testing
