/*
 * Asks for the operator and the lot of a shift and hands both back as UTF-8 text. The constructor
 * fills the boxes from a proposed entry, and every edit runs Check, which shows the first problem
 * and enables OK only when there is none. Run shows the dialog modally and reads the boxes
 * afterwards, relying on the state Check left on the OK button.
 */
#include "window/ShiftDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/Configuration.h"

namespace ordevan::ui {
namespace {

std::string Utf8(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), std::size_t(bytes.size()));
}

}  // namespace

ShiftDialog::ShiftDialog(const QString& jobName, const ShiftEntry& proposed, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("dialog_shift"));
  setWindowTitle(QStringLiteral("Shift"));
  auto* layout = new QVBoxLayout(this);
  auto* intro = new QLabel(QStringLiteral("Production on %1: who works the shift, on which lot?")
                               .arg(jobName),
                           this);
  // Plain text, so that a job name containing markup is shown as it is written.
  intro->setTextFormat(Qt::PlainText);
  intro->setWordWrap(true);
  layout->addWidget(intro);
  auto* form = new QFormLayout;
  operator_ = new QLineEdit(QString::fromStdString(proposed.operatorName), this);
  operator_->setObjectName(QStringLiteral("edit_shift_operator"));
  lot_ = new QLineEdit(QString::fromStdString(proposed.lot), this);
  lot_->setObjectName(QStringLiteral("edit_shift_lot"));
  // A proposed name longer than the limit is cut here, before Check first sees it.
  for (QLineEdit* box : {operator_, lot_}) box->setMaxLength(int(kMaxNameLength));
  form->addRow(QStringLiteral("&Operator"), operator_);
  form->addRow(QStringLiteral("&Lot"), lot_);
  layout->addLayout(form);
  problem_ = new QLabel(this);
  problem_->setObjectName(QStringLiteral("label_shift_problem"));
  problem_->setTextFormat(Qt::PlainText);
  problem_->setWordWrap(true);
  layout->addWidget(problem_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  ok_->setObjectName(QStringLiteral("button_shift_ok"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // Connected only once problem_ and ok_ exist, since Check writes to both.
  connect(operator_, &QLineEdit::textChanged, this, &ShiftDialog::Check);
  connect(lot_, &QLineEdit::textChanged, this, &ShiftDialog::Check);
  // Where something is still to be filled in.
  (proposed.operatorName.empty() ? operator_ : lot_)->setFocus();
  // With the lot selected, typing replaces the proposed one.
  if (!proposed.operatorName.empty()) lot_->selectAll();
  setMinimumWidth(360);
  Check();
}

void ShiftDialog::Check() {
  QString why;
  for (const auto& [name, box] : {std::pair{"The operator", operator_}, std::pair{"The lot", lot_}}) {
    // The operator's problem comes first; the lot's shows only once the operator is in order.
    if (!why.isEmpty()) break;
    if (box->text().isEmpty()) {
      why = QStringLiteral("%1 is missing.").arg(QString::fromLatin1(name));
    } else if (const auto problem = NameProblem(Utf8(box->text()))) {
      // NameProblem's text continues the sentence that the box's name begins.
      why = QStringLiteral("%1 %2.").arg(QString::fromLatin1(name), QString::fromStdString(*problem));
    }
  }
  problem_->setText(why);
  problem_->setVisible(!why.isEmpty());
  ok_->setEnabled(why.isEmpty());
}

std::optional<ShiftEntry> ShiftDialog::Run() {
  // accept() is a public slot and can end the dialog without the button, so the button's state is
  // asked as well.
  if (exec() != QDialog::Accepted || !ok_->isEnabled()) return std::nullopt;
  return ShiftEntry{Utf8(operator_->text()), Utf8(lot_->text())};
}

}  // namespace ordevan::ui
