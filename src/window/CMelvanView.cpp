/*
 * Builds the main form from one constant table. The constructor turns each row's dialog units into
 * pixels, creates the widget that the row's kind asks for, names it and hands it to the layout.
 * Rows with a non-zero id also go into controls_, where the typed accessors look them up. Operator
 * actions leave as signals carrying the control's id, and the form does not act on them itself.
 * The font must be set before the units are measured, since every position follows from them.
 */
#include "window/CMelvanView.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QValidator>
#include <algorithm>
#include <functional>
#include <memory>

#include "window/CWhiteEdit.h"
#include "window/DialogUnitLayout.h"

namespace ordevan::ui {
namespace {

using enum ControlKind;

// Positions are relative to the form, not to the surrounding group box. The row order is the
// creation order, which Qt also takes for the default Tab order and for stacking, so each group
// box stands before the controls inside it. The socket ids must run on without gaps, because
// ShowSocketMarks finds a box by adding to kSocket1. Auto Hard Lock overlaps the Auto Verification
// row, which does not show because it is hidden.
constexpr FormControlItem kLayout[] = {
    {ctl::kLog, Log, "", 3, 4, 119, 166},

    {0, GroupBox, "Data Information", 128, 4, 105, 54},
    {ctl::kStartAddressLabel, Label, "Start Address", 134, 14, 44, 8},
    {ctl::kStartAddress, AddressEdit, "", 180, 13, 48, 12},
    {ctl::kEndAddressLabel, Label, "End Address", 134, 27, 44, 8},
    {ctl::kEndAddress, AddressEdit, "", 180, 26, 48, 12},
    {ctl::kChecksumLabel, Label, "Checksum", 134, 40, 44, 8},
    {ctl::kChecksum, ReadOnlyEdit, "", 180, 39, 48, 12},

    {0, GroupBox, "Ordevan Setting Information", 128, 60, 104, 110},
    {ctl::kSettingDeviceLabel, Label, "Device", 134, 76, 44, 8},
    {ctl::kSettingDevice, WhiteEdit, "", 180, 74, 48, 12},
    {ctl::kSettingStartLabel, Label, "Start Address", 134, 92, 44, 8},
    {ctl::kSettingStart, WhiteEdit, "", 180, 90, 48, 12},
    {ctl::kSettingEndLabel, Label, "End Address", 134, 108, 44, 8},
    {ctl::kSettingEnd, WhiteEdit, "", 180, 106, 48, 12},
    {ctl::kSettingChecksumLabel, Label, "Checksum", 134, 123, 44, 8},
    {ctl::kSettingChecksum, WhiteEdit, "", 180, 122, 48, 12},
    {ctl::kSettingVddLabel, Label, "VDD(V)", 134, 139, 44, 8},
    {ctl::kSettingVdd, WhiteEdit, "", 180, 138, 48, 12},
    {ctl::kSettingVppLabel, Label, "VPP(V)", 134, 155, 44, 8},
    {ctl::kSettingVpp, WhiteEdit, "", 180, 154, 48, 12},

    {0, GroupBox, "Program Count", 238, 4, 104, 54},
    {ctl::kSuccessLabel, Label, "Success Num", 243, 14, 45, 8},
    {ctl::kSuccessNum, WhiteEdit, "", 290, 13, 48, 12},
    {ctl::kFailLabel, Label, "Fail Num", 243, 27, 45, 8},
    {ctl::kFailNum, WhiteEdit, "", 290, 26, 48, 12},
    // The buttons' Alt letters (the "&") are the window's own.
    {ctl::kClearCount, PushButton, "&Clear Count", 242, 41, 95, 12},

    {0, GroupBox, "Operation Option", 238, 60, 104, 37},
    {ctl::kKeyLock, CheckBox, "Key Lock", 247, 70, 41, 8},
    {ctl::kPasswordChange, PushButton, "Pass&word Change", 242, 81, 95, 12},

    {0, GroupBox, "Program Option", 238, 99, 104, 71},
    {ctl::kAutoChipErase, CheckBox, "Auto Chip Erase", 247, 109, 64, 8},
    {ctl::kAutoVerification, CheckBox, "Auto Verification", 247, 119, 65, 8},
    {ctl::kAutoBlankChecking, CheckBox, "Auto Blank Checking", 247, 129, 78, 8},
    {ctl::kAutoReadProtection, CheckBox, "Auto Read Protection", 247, 139, 81, 9},
    {ctl::kAutoJtagProtection, CheckBox, "Auto JTAG Protection", 247, 149, 76, 8},
    {ctl::kSmartOption, CheckBox, "SMART Option", 247, 159, 60, 8},
    {ctl::kAutoHardLock, HiddenCheckBox, "Auto Hard Lock", 284, 121, 58, 8},

    {0, GroupBox, "Socket State", 4, 173, 338, 51},
    {ctl::kSocket1 + 0, WhiteEdit, "", 15, 185, 60, 12},
    {ctl::kSocket1 + 1, WhiteEdit, "", 100, 185, 60, 12},
    {ctl::kSocket1 + 2, WhiteEdit, "", 185, 185, 60, 12},
    {ctl::kSocket1 + 3, WhiteEdit, "", 270, 185, 60, 12},
    {ctl::kSocket1 + 4, WhiteEdit, "", 15, 204, 60, 12},
    {ctl::kSocket1 + 5, WhiteEdit, "", 100, 204, 60, 12},
    {ctl::kSocket1 + 6, WhiteEdit, "", 185, 204, 60, 12},
    {ctl::kSocket1 + 7, WhiteEdit, "", 270, 204, 60, 12},
    {ctl::kSocketNumber1 + 0, SocketNumber, "1", 5, 185, 9, 12},
    {ctl::kSocketNumber1 + 1, SocketNumber, "2", 90, 185, 9, 12},
    {ctl::kSocketNumber1 + 2, SocketNumber, "3", 175, 185, 9, 12},
    {ctl::kSocketNumber1 + 3, SocketNumber, "4", 260, 185, 9, 12},
    {ctl::kSocketNumber1 + 4, SocketNumber, "5", 5, 204, 9, 12},
    {ctl::kSocketNumber1 + 5, SocketNumber, "6", 90, 204, 9, 12},
    {ctl::kSocketNumber1 + 6, SocketNumber, "7", 175, 204, 9, 12},
    {ctl::kSocketNumber1 + 7, SocketNumber, "8", 260, 204, 9, 12},
};

// A failed socket stands out by more than its colour: bold white on red inside a heavy black
// frame; a passed one is plain on green in a thin frame; one without a result is grey behind a
// dashed frame.
QString MarkStyle(SocketMark mark) {
  switch (mark) {
    // An empty sheet removes the one set earlier, so a box that showed a result goes back to its
    // own look.
    case SocketMark::kNotRun: return {};
    case SocketMark::kPass:
      return QStringLiteral("QLineEdit { background: #A5D6A7; color: #000000;"
                            " border: 1px solid #1B5E20; font-weight: normal; }");
    case SocketMark::kFail:
      return QStringLiteral("QLineEdit { background: #C62828; color: #FFFFFF;"
                            " border: 3px solid #000000; font-weight: bold; }");
    case SocketMark::kUnknown:
      return QStringLiteral("QLineEdit { background: #D6D6D6; color: #303030;"
                            " border: 2px dashed #505050; font-style: italic; }");
  }
  return {};
}

// Typed letters become capitals, as the unit's keywords and hexadecimal addresses are written.
class UpperCaseValidator final : public QValidator {
 public:
  using QValidator::QValidator;
  // The edit runs this on each change and takes over the altered text, so lower case never stays
  // in the box. Nothing is rejected: non-hexadecimal letters and an empty box are Acceptable too.
  State validate(QString& input, int&) const override {
    input = input.toUpper();
    return Acceptable;
  }
};

// Drops a key press when Alt or Meta is down without Ctrl and the key would type a printable
// character. Alt+E carries the text "e" and is dropped; Alt+Left carries no text and passes;
// Ctrl+Alt with a letter passes because Ctrl is down.
class AltChordFilter final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers m = key->modifiers();
    const bool chord = (m & (Qt::AltModifier | Qt::MetaModifier)) && !(m & Qt::ControlModifier);
    if (chord && !key->text().isEmpty() && key->text().at(0).isPrint()) {
      // Returning true keeps the key from the box, while the ignored state lets Qt offer the event
      // to the parent widget next.
      event->ignore();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }
};

// The operator log: its context menu offers Save Log beside the usual Copy and Select All.
class OperatorLog final : public CWhiteLogEdit {
 public:
  OperatorLog(QWidget* parent, std::function<void()> save)
      : CWhiteLogEdit(parent), save_(std::move(save)) {}

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override {
    // The caller owns the standard menu. exec below returns only once the menu has closed, so the
    // menu lives as long as it is needed and is then deleted with its actions.
    const std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
    menu->addSeparator();
    QAction* save = menu->addAction(QStringLiteral("Save Log..."));
    save->setObjectName(QStringLiteral("action_save_log"));
    // Once the menu has gone: saving opens a file dialog of its own.
    connect(save, &QAction::triggered, this,
            [this] { QMetaObject::invokeMethod(this, save_, Qt::QueuedConnection); });
    menu->exec(event->globalPos());
  }

 private:
  std::function<void()> save_;
};

// Group boxes all have id 0, so they are told apart by a running index instead. The log falls
// under the default with the boxes and becomes "edit_1000"; the hidden check box is named like the
// others, "check_1005".
QString ObjectNameFor(const FormControlItem& c, int groupIndex) {
  switch (c.kind) {
    case GroupBox: return QStringLiteral("group_%1").arg(groupIndex);
    case Label: return QStringLiteral("label_%1").arg(c.id);
    case CheckBox:
    case HiddenCheckBox: return QStringLiteral("check_%1").arg(c.id);
    case PushButton: return QStringLiteral("button_%1").arg(c.id);
    case SocketNumber: return QStringLiteral("label_%1").arg(c.id);
    default: return QStringLiteral("edit_%1").arg(c.id);
  }
}

}  // namespace

// The span looks straight into the constant table, so it stays valid for the whole run and copies
// nothing.
std::span<const FormControlItem> FormLayout() { return kLayout; }

// The edit is the filter's parent, so the filter is deleted together with it.
void IgnoreAltChords(QLineEdit* edit) { edit->installEventFilter(new AltChordFilter(edit)); }

DialogUnits DialogUnitsOf(const QFont& font) {
  const QFontMetrics fm(font);
  const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  DialogUnits u;
  // Average width of the 52 letters, rounded to the nearest pixel by adding half the divisor: a
  // total of 389 gives 415 / 52 = 7, and 390 gives 416 / 52 = 8.
  u.baseX = (fm.horizontalAdvance(alphabet) + 26) / 52;
  u.baseY = fm.height();
  return u;
}

QFont FormFont() {
  QFont font(QStringLiteral("DejaVu Sans Condensed"), 9, QFont::Bold);
  // If the named family is not installed, the hint steers Qt to another sans serif face. The units
  // are measured from whatever font results.
  font.setStyleHint(QFont::SansSerif);
  return font;
}

CMelvanView::CMelvanView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("form_101"));
  setFont(FormFont());
  // Measured once, after setFont. A later font change would leave the units and all the rectangles
  // as they are.
  units_ = DialogUnitsOf(font());
  auto* layout = new DialogUnitLayout(this);

  int groupIndex = 0;
  for (const FormControlItem& c : FormLayout()) {
    const QString text = QString::fromLatin1(c.text);
    // With a base of 8 by 16, the Start Address box at 180, 13, 48, 12 becomes 360, 26, 96, 24
    // pixels. Label and check box rows may widen this rectangle before it reaches the layout.
    QRect rect = units_.Rect(c.x, c.y, c.width, c.height);
    QWidget* w = nullptr;
    switch (c.kind) {
      case ControlKind::Log: {
        auto* log = new OperatorLog(this, [this] { emit saveLogRequested(); });
        // A bar that is always there keeps the text width constant, so lines do not wrap anew when
        // the log outgrows the box.
        log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        log->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        // With undo on, the document would keep a history of every change made to the log.
        log->setUndoRedoEnabled(false);
        log->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        w = log;
        break;
      }
      case GroupBox: {
        // The group box is a sibling of the controls drawn inside it, not their parent. Hiding or
        // disabling it does not touch them.
        auto* group = new QGroupBox(text, this);
        // The frame line runs through the middle of the title, so the first row inside has
        // room below it, as the layout's coordinates expect.
        group->setStyleSheet(QStringLiteral(
            "QGroupBox { border: 1px solid palette(mid); border-radius: 2px;"
            " margin-top: %1px; }"
            "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
            " left: 6px; padding: 0 2px; }")
                                 .arg(QFontMetrics(font()).height() / 2));
        w = group;
        break;
      }
      case ControlKind::Label: {
        auto* label = new QLabel(text, this);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // Only the right edge moves. At a base of 8 a label of 44 units is 88 pixels wide; a text
        // that needs 91 makes it 91.
        rect.setWidth(std::max(rect.width(), label->sizeHint().width()));
        w = label;
        break;
      }
      case AddressEdit: {
        auto* edit = new QLineEdit(this);
        edit->setMaxLength(8);
        edit->setAlignment(Qt::AlignCenter);
        edit->setValidator(new UpperCaseValidator(edit));
        IgnoreAltChords(edit);
        const int id = c.id;
        // Qt sends returnPressed only for acceptable input, and the validator accepts everything,
        // so Enter in an empty box is reported too.
        connect(edit, &QLineEdit::returnPressed, this, [this, id] { emit controlActivated(id); });
        w = edit;
        break;
      }
      case ReadOnlyEdit: {
        auto* edit = new QLineEdit(this);
        edit->setReadOnly(true);
        edit->setAlignment(Qt::AlignCenter);
        // The read-only grey, so that only the two address boxes look like input boxes.
        QPalette p = edit->palette();
        p.setColor(QPalette::Base, p.color(QPalette::Window));
        edit->setPalette(p);
        w = edit;
        break;
      }
      case WhiteEdit: w = new CWhiteLineEdit(this); break;
      case CheckBox:
      case HiddenCheckBox: {
        auto* box = new QCheckBox(text, this);
        // Never narrower than its text: fonts differ from machine to machine.
        rect.setWidth(std::max(rect.width(), box->sizeHint().width()));
        const int id = c.id;
        // clicked comes only from the operator, after the state has changed; setChecked from code
        // does not send controlActivated.
        connect(box, &QCheckBox::clicked, this, [this, id] { emit controlActivated(id); });
        // The box is still created and registered, so Check finds it and kOptionCheckIds keeps a
        // box for each of its places. Hiding it explicitly keeps it hidden when the form is shown.
        if (c.kind == HiddenCheckBox) box->setHidden(true);
        w = box;
        break;
      }
      case SocketNumber: {
        auto* number = new QLabel(text, this);
        number->setTextFormat(Qt::PlainText);
        number->setAlignment(Qt::AlignCenter);
        QFont large = font();
        // A third larger than the form's font: 9 points become 12. This relies on the font being
        // sized in points, as FormFont does.
        large.setPointSizeF(font().pointSizeF() * 4 / 3);
        number->setFont(large);
        number->setAccessibleName(QStringLiteral("Socket %1").arg(text));
        w = number;
        break;
      }
      case PushButton: {
        auto* button = new QPushButton(text, this);
        button->setAutoDefault(false);
        const int id = c.id;
        connect(button, &QPushButton::clicked, this, [this, id] { emit controlActivated(id); });
        w = button;
        break;
      }
    }
    // Each kind has a case that sets w. A new ControlKind without one would arrive here with a
    // null pointer.
    w->setObjectName(ObjectNameFor(c, groupIndex));
    // Counted up after naming, so the first group box is "group_0" and Socket State, the sixth, is
    // "group_5".
    if (c.kind == GroupBox) ++groupIndex;
    // Boxes that only show what the unit or the file said are read, not typed into: the Tab
    // key passes them by (a click still selects their text for copying).
    if (c.kind == ControlKind::Log || c.kind == ReadOnlyEdit || c.kind == WhiteEdit) {
      w->setFocusPolicy(Qt::ClickFocus);
    }
    const bool frame = c.kind == GroupBox || c.kind == ControlKind::Log;
    layout->Add(w, rect, frame ? DialogUnitLayout::Kind::kFrame : DialogUnitLayout::Kind::kControl);
    // Id 0 is shared by all group boxes and is left out, so Control(0) finds nothing. Other ids
    // must be unique, because a repeated one would replace the earlier widget here.
    if (c.id != 0) controls_[c.id] = w;
  }
  layout->SetFormSize(FormSize());
  // The width stays at the size hint; the height may shrink below it but not grow beyond it.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Maximum);
}

QSize CMelvanView::FormSize() const {
  // With a base of 8 by 16, 346 by 228 units give 692 by 456 pixels.
  return QSize(units_.X(kFormWidthDlu), units_.Y(kFormHeightDlu));
}

void CMelvanView::ShowSocketMarks(const std::array<SocketMark, kSocketCount>& marks) {
  // Indexed by the mark's numeric value, so the words must stay in the order of SocketMark's
  // values.
  static const char* const kMarkWords[] = {"", "passed", "failed", "no result"};
  for (int n = 0; n < kSocketCount; ++n) {
    const SocketMark mark = marks[std::size_t(n)];
    // An unchanged box is skipped, which spares Qt from restyling it. This holds only while marks_
    // matches what the boxes show, so it is updated after the loop has compared against the old
    // marks.
    if (mark == marks_[std::size_t(n)]) continue;
    // Index 0 is socket 1 with box 1176, and index 7 is socket 8 with box 1183.
    QLineEdit* box = Edit(ctl::kSocket1 + n);
    box->setStyleSheet(MarkStyle(mark));
    box->setAccessibleDescription(QString::fromLatin1(kMarkWords[int(mark)]));
  }
  marks_ = marks;
}

QWidget* CMelvanView::Control(int id) const {
  const auto it = controls_.find(id);
  // An unknown id gives null. The widgets belong to the form, so callers must not delete them.
  return it == controls_.end() ? nullptr : it->second;
}

// This and the accessors below give null for an unknown id and also for a control of another type:
// Edit(ctl::kLog) is null, because the log is a plain text edit.
QLineEdit* CMelvanView::Edit(int id) const { return qobject_cast<QLineEdit*>(Control(id)); }
QCheckBox* CMelvanView::Check(int id) const { return qobject_cast<QCheckBox*>(Control(id)); }
QPushButton* CMelvanView::Button(int id) const { return qobject_cast<QPushButton*>(Control(id)); }
QLabel* CMelvanView::Label(int id) const { return qobject_cast<QLabel*>(Control(id)); }
QPlainTextEdit* CMelvanView::Log() const {
  return qobject_cast<QPlainTextEdit*>(Control(ctl::kLog));
}

}  // namespace ordevan::ui
