/*
 * Puts test functions in place of the window's dialogs, one replaceable function per dialog. Each
 * override looks at its function at the moment of the call: if one is set, its result goes back to
 * the window unchanged, otherwise the call passes to the standard dialogs held here. A test can
 * therefore set or replace an answer between two key presses, and the next dialog request uses it.
 */
#pragma once
// The window's dialogs with any of them answered by the test instead: an answer left empty
// opens the window's own dialog.
#include <functional>
#include <optional>

#include "window/WindowDialogs.h"

namespace ordevan::ui::testing {

class AnsweringDialogs final : public WindowDialogs {
 public:
  // An empty function and a function that returns nullopt differ: the first opens the real dialog,
  // the second is itself the answer and opens nothing.
  std::function<std::optional<DeviceChoice>(QWidget*)> selectDevice;
  std::function<std::optional<ChosenDataFile>(QWidget*)> dataFile;
  std::function<std::optional<QString>(QWidget*)> saveLogFile;
  std::function<std::optional<QString>(QWidget*)> jobFile;
  std::function<void(QWidget*, const PasswordChangePress&)> passwordChange;
  std::function<bool(QWidget*, const PasswordPress&)> checkPassword;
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
  void ClearCount(QWidget* parent, const PasswordPress& clear) override {
    clearCount ? clearCount(parent, clear) : own_.ClearCount(parent, clear);
  }
  void KeyLock(QWidget* parent, const std::function<std::string()>& caption,
               const PasswordPress& press) override {
    keyLock ? keyLock(parent, caption, press) : own_.KeyLock(parent, caption, press);
  }
  void Dump(QWidget* parent, DumpDataModel& model,
            const std::function<void()>& afterEachRead) override {
    // The test's function gets the model but not afterEachRead, so that callback does not run on
    // behalf of a test that answers the dump itself.
    dump ? dump(parent, model) : own_.Dump(parent, model, afterEachRead);
  }

 private:
  StandardDialogs own_;
};

}  // namespace ordevan::ui::testing
