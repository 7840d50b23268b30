/*
 * Builds four modal password dialogs from shape tables and passes what is typed to a handler.
 * CPasswordDlgBase turns a shape into boxes and buttons; each Run method wraps the caller's
 * handler, RunWith stores it and blocks in exec(), and a click on the send button collects the
 * texts, calls the handler, wipes the copies and decides whether to close. The order of boxes in a
 * shape is the index order the Run methods read by, so the two must change together.
 */
#include "window/PasswordDialogs.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValidator>

#include "access/Counters.h"
#include "access/KeyLock.h"
#include "access/Passwords.h"
#include "access/Secret.h"

namespace ordevan::ui {
namespace {

// The unit's passwords are single bytes per character: a character that has no byte is refused
// as it is typed instead of arriving as something else. An upper-case box turns a-z into
// capitals, exactly as the core sends them.
class PasswordValidator final : public QValidator {
 public:
  PasswordValidator(bool upperCase, QObject* parent) : QValidator(parent), upperCase_(upperCase) {}
  State validate(QString& input, int&) const override {
    for (QChar& c : input) {
      // One character above 0xFF, such as U+20AC, rejects the whole edit, so the box keeps its
      // earlier text.
      if (c.unicode() > 0xFF) return Invalid;
      // Just a-z is shifted: 'b' (0x62) becomes 0x42, while an accented letter such as 0xE9 passes
      // unchanged.
      if (upperCase_ && c >= QLatin1Char('a') && c <= QLatin1Char('z')) {
        c = QChar(c.unicode() - 'a' + 'A');
      }
    }
    return Acceptable;
  }

 private:
  bool upperCase_;
};

std::string Latin1Bytes(const QString& text) {
  std::string bytes;
  bytes.reserve(std::size_t(text.size()));
  // The narrowing loses nothing because the validator keeps units above 0xFF out; without it
  // U+0141 would turn into 0x41, an 'A'.
  for (QChar c : text) bytes.push_back(char(uint8_t(c.unicode())));
  return bytes;
}

PasswordDialogShape PasswordChangeShape() {
  using namespace password_dlg;
  return {kPasswordChangeResource,
          "Password Change",
          " Password Change ",
          {{kCurrentPassword, "Password", int(kPasswordBoxLength), true},
           {kNewPassword, "New Password", int(kPasswordBoxLength), true}},
          kChange,
          "Change",
          kExit,
          "Exit"};
}

PasswordDialogShape CheckPasswordShape() {
  using namespace password_dlg;
  return {kCheckPasswordResource,
          "Check Password",
          " Check Password ",
          {{kPassword, "Password", int(kCheckPasswordLength), false}},
          kCheck,
          "Check",
          kExit,
          "Cancel"};
}

PasswordDialogShape ClearCountShape() {
  using namespace clear_count_dlg;
  return {kResource,       "Clear Count",
          " Clear Count ", {{kPassword, "Password", int(kPasswordBoxLength), true}},
          kClear,          "Clear",
          kExit,           "Exit"};
}

PasswordDialogShape KeyLockShape() {
  using namespace key_lock_dlg;
  return {kResource,    "Key Lock",
          " Key Lock ", {{kPassword, "Password", int(kPasswordBoxLength), false}},
          kLock,        "Lock",
          kExit,        "Exit"};
}

}  // namespace

CPasswordDlgBase::CPasswordDlgBase(const PasswordDialogShape& shape, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("dialog_%1").arg(shape.resource));
  setWindowTitle(QString::fromLatin1(shape.title));
  auto* group = new QGroupBox(QString::fromLatin1(shape.group), this);
  auto* form = new QFormLayout(group);
  for (const PasswordBoxShape& b : shape.boxes) {
    auto* edit = new QLineEdit(group);
    edit->setObjectName(QStringLiteral("edit_%1").arg(b.id));
    edit->setEchoMode(QLineEdit::Password);
    edit->setAlignment(Qt::AlignCenter);
    edit->setMaxLength(b.maxLength);
    edit->setValidator(new PasswordValidator(b.upperCase, edit));
    form->addRow(QString::fromLatin1(b.label), edit);
    boxes_.push_back(edit);
    ids_.push_back(b.id);
  }
  send_ = new QPushButton(QString::fromLatin1(shape.sendText), this);
  send_->setObjectName(QStringLiteral("button_%1").arg(shape.sendId));
  send_->setDefault(true);
  close_ = new QPushButton(QString::fromLatin1(shape.closeText), this);
  close_->setObjectName(QStringLiteral("button_%1").arg(shape.closeId));
  // Without this the button would become the default on taking focus, and Enter would close
  // instead of send.
  close_->setAutoDefault(false);
  connect(send_, &QPushButton::clicked, this, &CPasswordDlgBase::OnSend);
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(send_);
  buttons->addWidget(close_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addLayout(buttons);
  setMinimumWidth(260);
}

// boxes_ and ids_ are filled in pairs, so one index serves both; an unknown id gives nullptr,
// which the caller must check.
QLineEdit* CPasswordDlgBase::Box(int id) const {
  for (std::size_t i = 0; i < ids_.size(); ++i) {
    if (ids_[i] == id) return boxes_[i];
  }
  return nullptr;
}

bool CPasswordDlgBase::RunWith(Press press, bool oneTry) {
  press_ = std::move(press);
  oneTry_ = oneTry;
  const bool closedByPress = exec() == QDialog::Accepted;
  // The stored handler holds the caller's function by reference, so it is dropped once exec()
  // returns; a later click then finds nothing to call.
  press_ = {};
  return closedByPress;
}

void CPasswordDlgBase::OnSend() {
  if (!press_) return;
  std::vector<std::string> texts;
  texts.reserve(boxes_.size());
  for (QLineEdit* box : boxes_) texts.push_back(Latin1Bytes(box->text()));
  const bool close = press_(texts);
  // Runs whatever the handler answered, before the dialog closes or waits for another try.
  for (std::string& text : texts) WipeSecret(text);
  AfterPress();
  // When neither branch is taken the dialog stays open and the boxes keep their text for another
  // press.
  if (close) {
    accept();
  } else if (oneTry_) {
    reject();
  }
}

// accept(), reject() and Escape all end here, so clearing in this one place covers each of them.
void CPasswordDlgBase::done(int result) {
  for (QLineEdit* box : boxes_) box->clear();
  QDialog::done(result);
}

CPasswordChangeDlg::CPasswordChangeDlg(QWidget* parent)
    : CPasswordDlgBase(PasswordChangeShape(), parent) {}

void CPasswordChangeDlg::Run(const PasswordChangePress& change) {
  RunWith([&change](std::vector<std::string>& t) { return change(t.at(0), t.at(1)); }, false);
}

CCheckPasswordDlg::CCheckPasswordDlg(QWidget* parent)
    : CPasswordDlgBase(CheckPasswordShape(), parent) {}

bool CCheckPasswordDlg::Run(const PasswordPress& check) {
  // One try: a refused press ends in reject(), so the caller gets the same false as for Cancel.
  return RunWith([&check](std::vector<std::string>& t) { return check(t.at(0)); }, true);
}

CClearCountDlg::CClearCountDlg(QWidget* parent) : CPasswordDlgBase(ClearCountShape(), parent) {}

void CClearCountDlg::Run(const PasswordPress& clear) {
  RunWith([&clear](std::vector<std::string>& t) { return clear(t.at(0)); }, false);
}

CKeyLockDlg::CKeyLockDlg(QWidget* parent) : CPasswordDlgBase(KeyLockShape(), parent) {}

void CKeyLockDlg::Run(const std::function<std::string()>& caption,
                      const PasswordPress& press) {
  caption_ = caption;
  // Sets the button's text before the dialog shows; OnSend repeats it after each press, as the
  // caption may differ by then.
  AfterPress();
  RunWith([&press](std::vector<std::string>& t) { return press(t.at(0)); }, false);
  caption_ = {};
}

void CKeyLockDlg::AfterPress() {
  if (caption_) SendButton()->setText(QString::fromStdString(caption_()));
}

}  // namespace ordevan::ui
