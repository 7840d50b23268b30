#pragma once
// The four dialogs that ask for the unit's password: Password Change, Check Password, Clear
// Count and Key Lock. They show and collect only; each press of the send button hands the
// typed texts to the window's handler, which calls the operation with them and says whether
// the dialog closes.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "window/WindowDialogs.h"

class QLineEdit;
class QPushButton;

namespace ordevan::ui {

// What one dialog is made of: its boxes (all masked and centred), its send button and its
// closing button.
struct PasswordBoxShape {
  int id;
  const char* label;
  int maxLength;
  bool upperCase;
};
struct PasswordDialogShape {
  int resource;
  const char* title;
  const char* group;
  std::vector<PasswordBoxShape> boxes;
  int sendId;
  const char* sendText;
  int closeId;
  const char* closeText;
};

class CPasswordDlgBase : public QDialog {
  Q_OBJECT

 public:
  // The texts of the boxes, in their order; wiped by the press. True closes the dialog.
  using Press = std::function<bool(std::vector<std::string>& texts)>;

  CPasswordDlgBase(const PasswordDialogShape& shape, QWidget* parent);

  QLineEdit* Box(int id) const;
  QPushButton* SendButton() const { return send_; }
  QPushButton* CloseButton() const { return close_; }
  // Every close forgets what was typed.
  void done(int result) override;

 protected:
  // Runs modally; true when a press closed the dialog.
  bool RunWith(Press press, bool oneTry);
  virtual void AfterPress() {}

 private:
  void OnSend();

  std::vector<QLineEdit*> boxes_;
  std::vector<int> ids_;
  QPushButton* send_ = nullptr;
  QPushButton* close_ = nullptr;
  Press press_;
  bool oneTry_ = false;
};

class CPasswordChangeDlg final : public CPasswordDlgBase {
  Q_OBJECT
 public:
  explicit CPasswordChangeDlg(QWidget* parent = nullptr);
  void Run(const PasswordChangePress& change);
};

class CCheckPasswordDlg final : public CPasswordDlgBase {
  Q_OBJECT
 public:
  explicit CCheckPasswordDlg(QWidget* parent = nullptr);
  // False for "Cancel", or when the press said the password was not accepted.
  bool Run(const PasswordPress& check);
};

class CClearCountDlg final : public CPasswordDlgBase {
  Q_OBJECT
 public:
  explicit CClearCountDlg(QWidget* parent = nullptr);
  void Run(const PasswordPress& clear);
};

class CKeyLockDlg final : public CPasswordDlgBase {
  Q_OBJECT
 public:
  explicit CKeyLockDlg(QWidget* parent = nullptr);
  void Run(const std::function<std::string()>& caption, const PasswordPress& press);

 protected:
  void AfterPress() override;

 private:
  std::function<std::string()> caption_;
};

}  // namespace ordevan::ui
