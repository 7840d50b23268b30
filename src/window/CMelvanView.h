#pragma once
// The main form: the operator log on the left, the Data Information, Setting Information,
// Program Count and option groups on the right, the socket panel below. Every control is placed
// in dialog units of the form's font and named by its id ("edit_1010", "check_1013", ...).
#include <QFont>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <array>
#include <map>
#include <span>

#include "console/FormTexts.h"
#include "window/ResultPresentation.h"
#include "link/Codecs.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace ordevan::ui {

// Control ids of the form.
namespace ctl {
inline constexpr int kLog = 1000;
inline constexpr int kStartAddressLabel = 1007;
inline constexpr int kEndAddressLabel = 1008;
inline constexpr int kChecksumLabel = 1009;
inline constexpr int kStartAddress = form_control::kStartAddress;
inline constexpr int kEndAddress = form_control::kEndAddress;
inline constexpr int kChecksum = 1012;
inline constexpr int kAutoChipErase = 1013;
inline constexpr int kAutoVerification = 1001;
inline constexpr int kAutoBlankChecking = 1002;
inline constexpr int kAutoReadProtection = 1003;
inline constexpr int kAutoJtagProtection = 1004;
inline constexpr int kAutoHardLock = 1005;
inline constexpr int kSmartOption = 1006;
inline constexpr int kSuccessLabel = 1171;
inline constexpr int kFailLabel = 1172;
inline constexpr int kSuccessNum = 1174;
inline constexpr int kFailNum = 1175;
inline constexpr int kSocket1 = 1176;  // sockets 1 to 8 are 1176 to 1183
inline constexpr int kSettingDeviceLabel = 1184;
inline constexpr int kSettingChecksumLabel = 1185;
inline constexpr int kSettingVddLabel = 1186;
inline constexpr int kSettingStartLabel = 1187;
inline constexpr int kSettingVppLabel = 1188;
inline constexpr int kSettingEndLabel = 1189;
inline constexpr int kSettingDevice = 1190;
inline constexpr int kSettingStart = 1191;
inline constexpr int kSettingEnd = 1192;
inline constexpr int kSettingChecksum = 1193;
inline constexpr int kSettingVdd = 1194;
inline constexpr int kSettingVpp = 1195;
inline constexpr int kClearCount = 1149;
inline constexpr int kPasswordChange = 1151;
inline constexpr int kKeyLock = 1210;
// The socket numbers beside the socket boxes: 1301 to 1308.
inline constexpr int kSocketNumber1 = 1301;
}  // namespace ctl

// The program option check boxes in the order of the unit's option bits.
inline constexpr int kOptionCheckIds[option_bit::kCount] = {
    ctl::kAutoChipErase,       ctl::kAutoVerification,   ctl::kAutoBlankChecking,
    ctl::kAutoReadProtection,  ctl::kAutoJtagProtection, ctl::kAutoHardLock,
    ctl::kSmartOption,
};

enum class ControlKind {
  Log,           // multi-line white read-only box with a vertical scroll bar
  GroupBox,
  Label,
  AddressEdit,   // editable, centred, upper case, at most 8 characters
  ReadOnlyEdit,  // centred, the usual read-only background
  WhiteEdit,     // centred, read-only, black on white
  CheckBox,
  HiddenCheckBox,
  PushButton,
  SocketNumber,  // a socket's number beside its box, large enough to read from a distance
};

struct FormControlItem {
  int id;  // 0 for group boxes, which have none
  ControlKind kind;
  const char* text;
  int x, y, width, height;  // dialog units
};

std::span<const FormControlItem> FormLayout();

inline constexpr int kFormWidthDlu = 346;
inline constexpr int kFormHeightDlu = 228;

// Dialog units of a font: a quarter of its average character width across, an eighth of its
// height down, rounded to the nearest pixel.
struct DialogUnits {
  int baseX = 8;
  int baseY = 16;
  int X(int dlu) const { return (dlu * baseX + 2) / 4; }
  int Y(int dlu) const { return (dlu * baseY + 4) / 8; }
  QRect Rect(int x, int y, int w, int h) const { return QRect(X(x), Y(y), X(w), Y(h)); }
};
DialogUnits DialogUnitsOf(const QFont& font);

// A character typed with Alt (or Meta) held is a menu gesture, never text: the box drops it, so
// Alt+E cannot put an "E" into an address. Ctrl+Alt, which some layouts use for their third
// level, still types.
void IgnoreAltChords(QLineEdit* edit);

// The form's font. The form was laid out for a bold face of about 8 x 14 pixels per
// character cell; a condensed bold sans comes closest and keeps every label inside its box.
QFont FormFont();

class CMelvanView : public QWidget {
  Q_OBJECT

 public:
  explicit CMelvanView(QWidget* parent = nullptr);

  QWidget* Control(int id) const;
  QLineEdit* Edit(int id) const;  // every single-line box
  QCheckBox* Check(int id) const;
  QPushButton* Button(int id) const;
  QLabel* Label(int id) const;
  QPlainTextEdit* Log() const;

  const DialogUnits& Units() const { return units_; }
  QSize FormSize() const;
  QSize sizeHint() const override { return FormSize(); }

  // Each socket box in the colour and frame of its mark; kNotRun gives back its usual look.
  void ShowSocketMarks(const std::array<SocketMark, kSocketCount>& marks);
  SocketMark MarkOf(int socket) const { return marks_[std::size_t(socket - 1)]; }  // 1 to 8

 signals:
  // A button or check box clicked by the operator, or Enter in an address box.
  void controlActivated(int id);
  // Save Log chosen in the log's context menu.
  void saveLogRequested();

 private:
  DialogUnits units_;
  std::map<int, QWidget*> controls_;
  std::array<SocketMark, kSocketCount> marks_{};
};

}  // namespace ordevan::ui
