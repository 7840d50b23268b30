/*
 * Puts the console's texts and values on the Qt widgets, reads the operator's input back, and runs
 * the dialogs, message boxes and progress bar. The Show methods write to the widgets and the Take
 * methods read from them; the log tail and device list last shown are kept so that later calls can
 * work from them. Modal dialogs run with the input gate suspended, while PumpPaint drains the
 * event queue with the gate closed to input. Texts from the watch thread are posted to this
 * object's thread, queued in pending_ and shown one box after another when no command runs.
 */
#include "window/QtUi.h"

#include <QFile>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QScrollBar>
#include <QStringDecoder>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <map>
#include <utility>

#include "catalogue/Catalogue.h"
#include "window/CMainFrame.h"
#include "window/CMelvanView.h"
#include "window/CommandTable.h"
#include "window/CProgressIndicator.h"
#include "window/InputGate.h"
#include "window/SettingDifferences.h"
#include "window/WindowDialogs.h"

namespace ordevan::ui {
namespace {

// How many bytes before the end of the shown log ShowLog compares to tell a log that grew from one
// that was replaced.
constexpr std::size_t kLogTailCheck = 64;
constexpr char kMessageTitle[] = "Ordevan";

// The log and the message texts end their lines with CR LF; the widgets want LF.
QString DisplayText(std::string_view bytes) {
  QString out;
  out.reserve(qsizetype(bytes.size()));
  std::size_t lineStart = 0;
  // Runs one step past the last byte so that a last line without an ending is written too. For
  // "a\r\nb" the stop at index 1 gives "a" and a newline, and the stop at index 4 gives "b".
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    if (i < bytes.size() && bytes[i] != '\r' && bytes[i] != '\n') continue;
    out.append(ShownText(bytes.substr(lineStart, i - lineStart)));
    if (i == bytes.size()) break;
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    out.append(QLatin1Char('\n'));
    lineStart = i + 1;
  }
  return out;
}

void SetText(QLineEdit* edit, const std::string& text) {
  const QString shown = FromBytes(text);
  // Setting the same text again would still drop the selection and move the cursor while the
  // operator is in the box.
  if (edit->text() == shown) return;
  edit->setText(shown);
  // A long value shows from its start, as the box scrolls only when the operator moves in it.
  if (edit->isReadOnly()) edit->setCursorPosition(0);
}

// The Setting Information box of each field.
int BoxOf(SettingField field) {
  switch (field) {
    case SettingField::kDevice: return ctl::kSettingDevice;
    case SettingField::kStartAddress: return ctl::kSettingStart;
    case SettingField::kEndAddress: return ctl::kSettingEnd;
    case SettingField::kChecksum: return ctl::kSettingChecksum;
    case SettingField::kVdd: return ctl::kSettingVdd;
    case SettingField::kVpp: return ctl::kSettingVpp;
  }
  return 0;
}

// Amber with a dark red frame: the frame tells it apart without the colour.
constexpr char kDifferingBoxStyle[] =
    "QLineEdit { background: #FFD54F; color: #000000; border: 2px solid #A61C00; }";

// Sets the choice without the combo's signals, so it does not look like the operator's own. An
// index outside the list selects nothing: with 3 items, 3 becomes -1.
void Select(QComboBox* combo, int index) {
  const QSignalBlocker quiet(combo);
  combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

}  // namespace

// Takes the bytes as UTF-8 and, if any of them do not fit, all of them as Latin-1. C3 A9 shows as
// é, and so does a lone E9, which is an error in UTF-8.
QString ShownText(std::string_view bytes) {
  // Stateless makes a sequence cut off at the end an error instead of something to be continued in
  // a next call. A leading byte order mark is kept as a character rather than dropped.
  QStringDecoder utf8(QStringDecoder::Utf8,
                      QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  const QByteArrayView view(bytes.data(), qsizetype(bytes.size()));
  QString text = utf8.decode(view);
  if (!utf8.hasError()) return text;
  return QString::fromLatin1(view);
}

// Latin-1 gives each byte one character of the same value, so ToBytes gets the very same bytes
// back. ShownText does not promise that and is for display only.
QString FromBytes(const std::string& bytes) {
  return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}

// Paths go through Qt's file name encoding and not through ToBytes, as a name may hold characters
// that Latin-1 lacks.
std::string FileNameBytes(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  return std::string(name.constData(), std::size_t(name.size()));
}

std::string ToBytes(const QString& text) {
  const QByteArray latin = text.toLatin1();
  return std::string(latin.constData(), std::size_t(latin.size()));
}

QtUi::QtUi(CMainFrame& frame, InputGate& gate, WindowDialogs& dialogs)
    : frame_(frame), gate_(gate), dialogs_(dialogs) {
  // Watch messages that arrive during a command stay in pending_; the end of the command is what
  // gets them shown.
  connect(&frame_, &CMainFrame::commandFinished, this, &QtUi::ShowPendingMessages);
}

QtUi::~QtUi() { delete progress_.data(); }

CProgressIndicator* QtUi::Progress() const { return progress_.data(); }

// Adds only the part of the log not yet shown, and starts over when the log is no longer a
// continuation of what the box holds.
void QtUi::ShowLog(const std::string& log) {
  QPlainTextEdit* box = frame_.View()->Log();
  const std::size_t tail = shownLogTail_.size();
  // The length is tested first because compare throws when its start lies beyond the end. With 100
  // bytes shown and a tail of 64, bytes 36 to 99 must still match. On the first call both are
  // empty, which counts as grown.
  const bool grew = log.size() >= shownLogLength_ &&
                    log.compare(shownLogLength_ - tail, tail, shownLogTail_) == 0;
  if (!grew) {
    box->clear();
    shownLogLength_ = 0;
    shownLogTail_.clear();
  }
  std::size_t end = log.size();
  // A CR LF pair is shown whole, never split across two updates.
  if (end > shownLogLength_ && log[end - 1] == '\r') --end;
  if (end <= shownLogLength_) return;
  // A cursor of its own leaves the operator's selection in the box alone. insertText also goes on
  // in the last line, where appendPlainText would begin a new paragraph with each piece.
  QTextCursor cursor(box->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(DisplayText(std::string_view(log).substr(shownLogLength_, end - shownLogLength_)));
  shownLogLength_ = end;
  // Counted back from what was shown, not from the log's end, so a CR held back above belongs to
  // the next piece: "ab\r" shows "ab", and the "\r\n" follows once the LF is there.
  const std::size_t keep = std::min(kLogTailCheck, end);
  shownLogTail_.assign(log, end - keep, keep);
}

void QtUi::ShowFormValues(const FormTexts& form, const UnitState& unit) {
  CMelvanView& view = *frame_.View();
  ShowLog(form.logText);
  SetText(view.Edit(ctl::kStartAddress), form.dataInfo.startAddress);
  SetText(view.Edit(ctl::kEndAddress), form.dataInfo.endAddress);
  SetText(view.Edit(ctl::kChecksum), form.dataInfo.checksum);
  SetText(view.Edit(ctl::kSuccessNum), form.successCountText);
  SetText(view.Edit(ctl::kFailNum), form.failCountText);
  SetText(view.Edit(ctl::kSettingDevice), form.settingDevice);
  SetText(view.Edit(ctl::kSettingStart), form.settingStart);
  SetText(view.Edit(ctl::kSettingEnd), form.settingEnd);
  SetText(view.Edit(ctl::kSettingChecksum), form.settingChecksum);
  SetText(view.Edit(ctl::kSettingVdd), form.settingVdd);
  SetText(view.Edit(ctl::kSettingVpp), form.settingVpp);
  // Relies on the ids of the eight socket boxes following one another from kSocket1.
  for (int i = 0; i < 8; ++i) SetText(view.Edit(ctl::kSocket1 + i), form.socketTexts[i]);
  // A production job's settings stay as the job set them.
  const bool locked = frame_.SettingsLocked();
  for (std::size_t bit = 0; bit < option_bit::kCount; ++bit) {
    QCheckBox* box = view.Check(kOptionCheckIds[bit]);
    box->setChecked(unit.options[bit] != 0);
    // Both must agree: the unit has to offer the option and the settings must not be locked.
    box->setEnabled(unit.optionEnabled[bit] && !locked);
  }
  for (int id : {ctl::kStartAddress, ctl::kEndAddress}) view.Edit(id)->setEnabled(!locked);
  view.Check(ctl::kKeyLock)->setChecked(unit.keyLock != 0);

  // No FrameState is passed in here, so one is put together from the list ShowFrameValues kept and
  // the choices now in the selectors. The comparison is thus made with what the window shows at
  // this moment.
  FrameState shown;
  shown.deviceList = shownDeviceList_;
  TakeFrameValues(shown);
  ShowSettingDifferences(form, unit, shown);
}

void QtUi::ShowSettingDifferences(const FormTexts& form, const UnitState& unit,
                                  const FrameState& frame) {
  CMelvanView& view = *frame_.View();
  std::map<int, QString> tips;
  for (const SettingDifference& d : DifferingSettings(form, unit.reported, frame)) {
    // From here to the end of the loop body, unit is the unit's value as text and hides the
    // parameter; the loop's range was worked out from the parameter before.
    const QString unit = d.unitValue.empty() ? QStringLiteral("(nothing)") : FromBytes(d.unitValue);
    // Both values go into one arg() call, so a "%2" inside the unit's value is not taken for a
    // placeholder.
    tips[BoxOf(d.field)] = QStringLiteral("The unit holds: %1\nThe window shows: %2")
                               .arg(unit, FromBytes(d.windowValue));
  }
  // Goes over all six boxes and not just the differing ones, so that a box which agrees again
  // loses its mark.
  for (int id : {ctl::kSettingDevice, ctl::kSettingStart, ctl::kSettingEnd, ctl::kSettingChecksum,
                 ctl::kSettingVdd, ctl::kSettingVpp}) {
    QLineEdit* box = view.Edit(id);
    const auto it = tips.find(id);
    const QString tip = it == tips.end() ? QString() : it->second;
    // Tip and style are set together, so an unchanged tip means an unchanged style, and the style
    // sheet is not applied anew at each refresh.
    if (box->toolTip() == tip) continue;
    box->setToolTip(tip);
    box->setAccessibleDescription(tip);
    box->setStyleSheet(tip.isEmpty() ? QString() : QString::fromLatin1(kDifferingBoxStyle));
  }
}

// Reads back only the addresses, the option boxes and the key lock; the other boxes filled by
// ShowFormValues are output only.
void QtUi::TakeFormValues(FormTexts& form, UnitState& unit) {
  const CMelvanView& view = *frame_.View();
  form.dataInfo.startAddress = ToBytes(view.Edit(ctl::kStartAddress)->text());
  form.dataInfo.endAddress = ToBytes(view.Edit(ctl::kEndAddress)->text());
  for (std::size_t bit = 0; bit < option_bit::kCount; ++bit) {
    unit.options[bit] = view.Check(kOptionCheckIds[bit])->isChecked() ? 1 : 0;
  }
  unit.keyLock = view.Check(ctl::kKeyLock)->isChecked() ? 1 : 0;
}

// ShowLog does not scroll by itself, so following the log is a separate call, made after the text
// is in.
void QtUi::ScrollLogToEnd() {
  QScrollBar* bar = frame_.View()->Log()->verticalScrollBar();
  bar->setValue(bar->maximum());
}

void QtUi::ShowFrameValues(const FrameState& frame) {
  // Kept for ShowFormValues, which needs the list for its comparison. Until this has run once,
  // that comparison works with an empty list.
  shownDeviceList_ = frame.deviceList;
  QComboBox* devices = frame_.Selector(command_id::kDeviceSelector);
  QStringList items;
  for (const DeviceListEntry& entry : frame.deviceList) items << FromBytes(DeviceItemText(entry));
  bool same = devices->count() == items.size();
  for (int i = 0; same && i < items.size(); ++i) same = devices->itemText(i) == items[i];
  if (!same) {
    // clear() and addItems() both move the current index, which would otherwise be signalled as a
    // choice of device.
    const QSignalBlocker quiet(devices);
    devices->clear();
    devices->addItems(items);
  }
  // Has to follow the refill, as Select checks the index against the items now in the list.
  Select(devices, frame.deviceSelection);
  Select(frame_.Selector(command_id::kVddSelector), frame.vddSelection);
  Select(frame_.Selector(command_id::kVppSelector), frame.vppSelection);
  frame_.ConnectionPane()->setText(ShownText(frame.connectionPane));
}

// Writes just the three selections and leaves the rest of the frame as it was. A selector with
// nothing chosen gives -1.
void QtUi::TakeFrameValues(FrameState& frame) {
  frame.deviceSelection = frame_.Selector(command_id::kDeviceSelector)->currentIndex();
  frame.vddSelection = frame_.Selector(command_id::kVddSelector)->currentIndex();
  frame.vppSelection = frame_.Selector(command_id::kVppSelector)->currentIndex();
}

void QtUi::MessageBox(const std::string& text, MessageKind kind) {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  if (kind == MessageKind::Information) icon = QMessageBox::Information;
  if (kind == MessageKind::Warning) icon = QMessageBox::Warning;
  if (kind == MessageKind::Error) icon = QMessageBox::Critical;
  QMessageBox box(icon, QString::fromLatin1(kMessageTitle), DisplayText(text), QMessageBox::Ok,
                  &frame_);
  box.setObjectName(QStringLiteral("message_box"));
  // The box runs its own event loop and needs the input that the gate may be holding off. The
  // suspension ends when the method returns.
  const InputGate::Suspend answerable(gate_);
  box.exec();
}

bool QtUi::ConfirmMaintenance(const std::string& question) {
  QMessageBox box(QMessageBox::Question, QString::fromLatin1(kMessageTitle), DisplayText(question),
                  QMessageBox::Yes | QMessageBox::No, &frame_);
  // Enter pressed without looking answers No; only Yes itself makes the result true.
  box.setDefaultButton(QMessageBox::No);
  box.setObjectName(QStringLiteral("maintenance_question"));
  const InputGate::Suspend answerable(gate_);
  return box.exec() == QMessageBox::Yes;
}

void QtUi::MessageBoxFromWatchThread(const std::string& text) {
  // Posted, never waited for: the watch thread goes back to its port at once. A text already
  // on its way or on the screen is not posted again until the operator has closed its box, so
  // a unit that floods the line queues nothing and opens no box inside another.
  {
    const std::lock_guard<std::mutex> lock(watchMutex_);
    if (!watchTexts_.insert(text).second) return;
  }
  // The text is copied into the call, because the caller's string may be gone by the time the
  // window's thread runs it.
  QMetaObject::invokeMethod(this, [this, text] { OnWatchThreadMessage(text); },
                            Qt::QueuedConnection);
}

// Counts the distinct texts from their posting until their box is closed, the one on the screen
// included.
std::size_t QtUi::WatchMessagesInFlight() const {
  const std::lock_guard<std::mutex> lock(watchMutex_);
  return watchTexts_.size();
}

// Runs on this object's thread, so pending_ needs no lock; only watchTexts_ is shared with the
// watch thread.
void QtUi::OnWatchThreadMessage(const std::string& text) {
  pending_.push_back(text);
  ShowPendingMessages();
}

void QtUi::ShowPendingMessages() {
  // Inside an operation the boxes wait for its end, so that no modal loop opens in a wait;
  // and one box at a time.
  if (showingWatchMessage_ || frame_.CommandRunning() || gate_.Pumping()) return;
  // The open box runs an event loop in which further messages arrive and call this method again.
  // That inner call returns at once, and the loop below picks up its text after the current box.
  showingWatchMessage_ = true;
  while (!pending_.empty()) {
    const std::string text = std::move(pending_.front());
    pending_.pop_front();
    MessageBox(text, MessageKind::Warning);
    // Locked only after the box is closed; held while it is open, the lock would stop the watch
    // thread at its next message. From the erase on, the same text can be posted again.
    const std::lock_guard<std::mutex> lock(watchMutex_);
    watchTexts_.erase(text);
  }
  showingWatchMessage_ = false;
}

void QtUi::ShowProgress(const ProgressEvent& event) {
  frame_.ShowBusyProgress(event);
  switch (event.phase) {
    case ProgressPhase::kBegin:
      // A bar left by an operation whose end never came is removed first; deleting a null pointer
      // does nothing.
      delete progress_.data();
      // Without a status bar there is nowhere to show it; the operation goes on regardless.
      if (!frame_.StatusBar() || !frame_.MessagePane()) return;
      progress_ = new CProgressIndicator(frame_.StatusBar(), frame_.MessagePane(),
                                         FromBytes(event.text), 100, 100);
      break;
    case ProgressPhase::kUpdate:
      // Without a bar, as when there was no status bar at the beginning, updates are passed over.
      if (!progress_) return;
      progress_->SetText(FromBytes(event.text));
      progress_->SetPos(event.percent);
      break;
    case ProgressPhase::kEnd:
      delete progress_.data();
      break;
  }
}

std::optional<DeviceChoice> QtUi::RunSelectDeviceDialog() {
  const InputGate::Suspend answerable(gate_);
  return dialogs_.SelectDevice(&frame_);
}

// A cancelled dialog and an empty path give the same result, so the caller has just one case of no
// choice to handle.
std::optional<DataFileChoice> QtUi::ChooseDataFile() {
  const InputGate::Suspend answerable(gate_);
  const std::optional<ChosenDataFile> chosen = dialogs_.OpenDataFile(&frame_);
  if (!chosen || chosen->path.isEmpty()) return std::nullopt;
  return DataFileChoice{FileNameBytes(chosen->path), chosen->reading};
}

std::optional<std::string> QtUi::ChooseJobFile() {
  const InputGate::Suspend answerable(gate_);
  const std::optional<QString> path = dialogs_.OpenJobFile(&frame_);
  if (!path || path->isEmpty()) return std::nullopt;
  return FileNameBytes(*path);
}

void QtUi::SaveLog(const std::string& logText) {
  std::optional<QString> path;
  {
    // The block ends the suspension as soon as the name is chosen, before the file is written; a
    // later MessageBox makes its own.
    const InputGate::Suspend answerable(gate_);
    path = dialogs_.SaveLogFile(&frame_);
  }
  if (!path || path->isEmpty()) return;
  // The bytes of the log as it grew, CR LF and all; the old file stays until the new one is
  // complete.
  QSaveFile file(*path);
  const qint64 size = qint64(logText.size());
  // commit() is reached only when every byte was accepted, and it is what puts the new file in
  // place of the old one.
  const bool saved = file.open(QIODevice::WriteOnly) &&
                     file.write(logText.data(), size) == size && file.commit();
  if (saved) return;
  // Fetched before the write is cancelled, so that it still tells of the failure itself.
  const std::string why = ToBytes(file.errorString());
  file.cancelWriting();
  // Path and reason stand on separate lines because DisplayText decodes each line by itself, and
  // the two come in different encodings: file name bytes and Latin-1.
  MessageBox("The log could not be saved to " + FileNameBytes(*path) + ":\r\n" + why,
             MessageKind::Warning);
}

// Wraps a dialog's press so that the window repaints after it, and hands the press's answer on
// unchanged. The result refers to press without copying it, so it must not outlive it; the callers
// use it only within their dialog call.
PasswordPress QtUi::Settled(const PasswordPress& press) {
  return [this, &press](std::string& text) {
    const bool close = press(text);
    PumpPaint();
    return close;
  };
}

void QtUi::RunPasswordChangeDialog(const PasswordChangePress& change) {
  const InputGate::Suspend answerable(gate_);
  // Does the work of Settled for a press that takes two texts, with the same limit on its
  // lifetime.
  const PasswordChangePress settled = [this, &change](std::string& current, std::string& next) {
    const bool close = change(current, next);
    PumpPaint();
    return close;
  };
  dialogs_.PasswordChange(&frame_, settled);
}

bool QtUi::RunCheckPasswordDialog(const PasswordPress& check) {
  const InputGate::Suspend answerable(gate_);
  return dialogs_.CheckPassword(&frame_, Settled(check));
}

void QtUi::RunClearCountDialog(const PasswordPress& clear) {
  const InputGate::Suspend answerable(gate_);
  dialogs_.ClearCount(&frame_, Settled(clear));
}

void QtUi::RunKeyLockDialog(const std::function<std::string()>& caption,
                            const PasswordPress& press) {
  const InputGate::Suspend answerable(gate_);
  dialogs_.KeyLock(&frame_, caption, Settled(press));
}

void QtUi::RunDumpDialog(DumpDataModel& model) {
  const InputGate::Suspend answerable(gate_);
  // The dialog gets PumpPaint as a callback, so it can have the window repainted without knowing
  // the gate.
  dialogs_.Dump(&frame_, model, [this] { PumpPaint(); });
}

void QtUi::PumpPaint() {
  // Everything waiting is taken from the queue; the gate throws the input away, so what the
  // operator sees is the window repainting, and nothing fires after the operation.
  const InputGate::PumpScope scope(gate_);
  // Posted watch messages are delivered in here too; the Pumping() test in ShowPendingMessages
  // keeps them from opening a box inside this call.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace ordevan::ui
