// The seam with widgets: the form and frame exchange, the log, message boxes, and the input
// gate with the clock that keeps the window painting during waits.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <future>
#include <thread>

#include "WindowFixture.h"
#include "window/CMelvanView.h"
#include "window/InputGate.h"
#include "window/StartOptions.h"
#include "window/UiClock.h"
#include "link/CByteQueue.h"

namespace ordevan::ui::testing {
namespace {

// Runs the real window from the WindowTest fixture and checks what crosses between the console's
// plain state and the widgets. Values go out through ShowFormValues and ShowFrameValues and come
// back through the matching Take calls, with text compared as bytes. The message tests rely on the
// event loop: a box opens in a nested loop, so whatever closes it must be armed beforehand, and
// messages from other threads wait in a queue. The input tests post or send events while the
// console is busy or waiting and check that they are dropped. The last tests cover the command
// line and a start that must fail.
std::string Text(QLineEdit* edit) { return ToBytes(edit->text()); }

// The form's texts and the unit's state the window shows them with.
struct Shown : FormTexts {
  // Kept beside the inherited texts so that one object serves both arguments of the Show and Take
  // calls.
  UnitState unit;
};

// The values differ from box to box, so a text that lands in the wrong control shows up. Tests
// also call this again to get an untouched copy to compare with.
Shown FilledForm() {
  Shown f;
  f.dataInfo.startAddress = "00001000";
  f.dataInfo.endAddress = "0000FFFF";
  f.dataInfo.checksum = "12AB";
  f.successCountText = "000007";
  f.failCountText = "1234567";
  f.settingDevice = "S3F9454\xE9 ";  // bytes as the unit sent them, trailing blank included
  f.settingStart = "00000000";
  f.settingEnd = "00003FFF";
  f.settingChecksum = "BEEF";
  f.settingVdd = "5.0";
  f.settingVpp = "12.5";
  for (int i = 0; i < 8; ++i) f.socketTexts[i] = "S" + std::to_string(i + 1) + " OK";
  // The values and the enabled flags follow different patterns, so mixing up two bits, or the two
  // arrays, cannot pass unnoticed.
  f.unit.options = {1, 0, 1, 0, 1, 1, 0};
  f.unit.optionEnabled = {true, true, false, true, true, false, true};
  f.unit.keyLock = 1;
  return f;
}

TEST_F(WindowTest, ShowFormValuesFillsEveryControl) {
  const Shown f = FilledForm();
  Ui().ShowFormValues(f, f.unit);
  CMelvanView& v = View();
  EXPECT_EQ(Text(v.Edit(ctl::kStartAddress)), "00001000");
  EXPECT_EQ(Text(v.Edit(ctl::kEndAddress)), "0000FFFF");
  EXPECT_EQ(Text(v.Edit(ctl::kChecksum)), "12AB");
  EXPECT_EQ(Text(v.Edit(ctl::kSuccessNum)), "000007");
  EXPECT_EQ(Text(v.Edit(ctl::kFailNum)), "1234567");
  EXPECT_EQ(Text(v.Edit(ctl::kSettingDevice)), "S3F9454\xE9 ");
  EXPECT_EQ(Text(v.Edit(ctl::kSettingEnd)), "00003FFF");
  EXPECT_EQ(Text(v.Edit(ctl::kSettingChecksum)), "BEEF");
  EXPECT_EQ(Text(v.Edit(ctl::kSettingVpp)), "12.5");
  // The eight socket boxes have consecutive ids, and the loop depends on that.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Text(v.Edit(ctl::kSocket1 + i)), f.socketTexts[i]);
  for (std::size_t bit = 0; bit < option_bit::kCount; ++bit) {
    EXPECT_EQ(v.Check(kOptionCheckIds[bit])->isChecked(), f.unit.options[bit] == 1) << bit;
    EXPECT_EQ(v.Check(kOptionCheckIds[bit])->isEnabled(), f.unit.optionEnabled[bit]) << bit;
  }
  EXPECT_TRUE(v.Check(ctl::kKeyLock)->isChecked());
  // isVisibleTo asks whether the box would show if the view did, so the answer does not depend on
  // the window being on screen.
  EXPECT_FALSE(v.Check(ctl::kAutoHardLock)->isVisibleTo(&v));
}

TEST_F(WindowTest, TakeFormValuesReadsOnlyWhatTheOperatorCanChange) {
  Shown f = FilledForm();
  Ui().ShowFormValues(f, f.unit);
  CMelvanView& v = View();
  v.Edit(ctl::kStartAddress)->setText(QStringLiteral("WOLMK"));
  v.Edit(ctl::kEndAddress)->setText(QStringLiteral("0001FFFF"));
  v.Check(ctl::kAutoVerification)->setChecked(true);
  v.Check(ctl::kAutoChipErase)->setChecked(false);
  v.Check(ctl::kAutoHardLock)->setChecked(false);  // hidden, but its value still travels
  v.Check(ctl::kKeyLock)->setChecked(false);
  // Whatever a read-only box shows, its state keeps the bytes as received.
  v.Edit(ctl::kSettingDevice)->setText(QStringLiteral("OTHER"));
  v.Edit(ctl::kChecksum)->setText(QStringLiteral("0000"));
  v.Edit(ctl::kSocket1)->setText(QStringLiteral("x"));

  // The structure still holds the values shown before the edits, so whatever differs afterwards
  // was read from a control.
  Ui().TakeFormValues(f, f.unit);
  EXPECT_EQ(f.dataInfo.startAddress, "WOLMK");
  EXPECT_EQ(f.dataInfo.endAddress, "0001FFFF");
  // Starting from 1,0,1,0,1,1,0, three positions change: index 1 goes on, and 0 and 5 go off.
  // These are the three boxes set above, the hidden one among them.
  EXPECT_EQ(f.unit.options, (std::array<int, option_bit::kCount>{0, 1, 1, 0, 1, 0, 0}));
  EXPECT_EQ(f.unit.keyLock, 0);
  const Shown original = FilledForm();
  EXPECT_EQ(f.settingDevice, original.settingDevice);
  EXPECT_EQ(f.dataInfo.checksum, original.dataInfo.checksum);
  EXPECT_EQ(f.socketTexts, original.socketTexts);
  EXPECT_EQ(f.successCountText, original.successCountText);
}

TEST_F(WindowTest, AddressBoxesNeverHoldMoreThanEightCharacters) {
  Shown f = FilledForm();
  // Ten characters go in and the first eight come back. The structure is overwritten by the Take
  // call, so the cut text is what the box really held.
  f.dataInfo.startAddress = "123456789A";
  Ui().ShowFormValues(f, f.unit);
  Ui().TakeFormValues(f, f.unit);
  EXPECT_EQ(f.dataInfo.startAddress, "12345678");
}

TEST_F(WindowTest, LogShowsEveryLineWithItsEmptyLineAfterCrLf) {
  // AppendLog puts its own line end after the text, so one that already ends in CR LF leaves an
  // empty line behind it. The stored log keeps CR LF, while the widget's text has plain newlines.
  Con().AppendLog("Fail!!\r\n");
  Con().AppendLog("next");
  EXPECT_EQ(View().Log()->toPlainText(), QStringLiteral("Fail!!\n\nnext\n"));
  EXPECT_EQ(Form().logText, "Fail!!\r\n\r\nnext\r\n");
}

TEST_F(WindowTest, LogTakesOnlyItsNewTailAndStartsAgainWhenReplaced) {
  QTextDocument* doc = View().Log()->document();
  struct Change {
    int from, removed, added;
  };
  // Records each edit made to the document. The resulting text alone could not tell an appended
  // tail from a full rewrite.
  std::vector<Change> changes;
  QObject::connect(doc, &QTextDocument::contentsChange,
                   [&](int from, int removed, int added) { changes.push_back({from, removed, added}); });
  FormTexts f = Form();
  const UnitState unit = Con().Unit();
  f.logText = "one\r\n";
  Ui().ShowFormValues(f, unit);
  // A Qt document counts one closing paragraph separator beyond its text, so subtracting 1 gives
  // the position where appended text begins. For "one" and its line end that is 5 - 1 = 4.
  const int before = doc->characterCount() - 1;
  changes.clear();
  f.logText += "two\r\n";
  Ui().ShowFormValues(f, unit);
  Ui().ShowFormValues(f, unit);  // nothing new: nothing touched
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].from, before);
  EXPECT_EQ(changes[0].removed, 0);
  EXPECT_EQ(View().Log()->toPlainText(), QStringLiteral("one\ntwo\n"));

  f.logText = "other\r\n";  // not a continuation: shown afresh
  Ui().ShowFormValues(f, unit);
  EXPECT_EQ(View().Log()->toPlainText(), QStringLiteral("other\n"));
  // This is the beginning of what is already shown, so there is no new tail to append. The shorter
  // text still has to replace the longer one.
  f.logText = "ot";  // shorter
  Ui().ShowFormValues(f, unit);
  EXPECT_EQ(View().Log()->toPlainText(), QStringLiteral("ot"));
}

TEST_F(WindowTest, LogScrollsToItsLastLineWhereverTheOperatorWas) {
  for (int i = 0; i < 200; ++i) Con().AppendLog("line " + std::to_string(i));
  QScrollBar* bar = View().Log()->verticalScrollBar();
  // Without enough lines to scroll, the maximum would be 0 and the final comparison would hold
  // without proving anything.
  ASSERT_GT(bar->maximum(), 0);
  bar->setValue(0);
  Con().AppendLog("last");
  EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(WindowTest, FrameValuesFillTheDeviceSelectorAndTheConnectionPane) {
  FrameState frame = Con().Frame();
  const auto entry = CatalogueEntry(0, 0, 0);
  ASSERT_TRUE(entry);
  // The same entry twice gives two identical items, so the selection can be right only if it goes
  // by position and not by text.
  frame.deviceList = {*entry, *entry};
  frame.deviceSelection = 1;
  frame.connectionPane = "/dev/ttyACM3";
  Ui().ShowFrameValues(frame);
  QComboBox* devices = Frame().Selector(1446);
  ASSERT_EQ(devices->count(), 2);
  EXPECT_EQ(ToBytes(devices->itemText(0)), DeviceItemText(*entry));
  EXPECT_EQ(devices->currentIndex(), 1);
  EXPECT_EQ(Frame().ConnectionPane()->text(), QStringLiteral("/dev/ttyACM3"));

  devices->setCurrentIndex(0);
  // Selector 1449 feeds the Vpp selection and 1448 the Vdd one. Only the first is set here, so the
  // Vdd selection must come back as -1, meaning nothing chosen.
  Frame().Selector(1449)->setCurrentIndex(92);
  FrameState taken = frame;
  Ui().TakeFrameValues(taken);
  EXPECT_EQ(taken.deviceSelection, 0);
  EXPECT_EQ(taken.vppSelection, 92);
  EXPECT_EQ(taken.vddSelection, -1);

  frame.vddSelection = 7;  // outside the list: no selection rather than a wrong one
  Ui().ShowFrameValues(frame);
  EXPECT_EQ(Frame().Selector(1448)->currentIndex(), -1);
}

// Closes the next modal box once it is up and tells what it showed.
struct BoxSeen {
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  // Tells a box with empty texts from no box at all.
  bool seen = false;
};

// Call this before the box opens, because opening it blocks the caller. The zero timer then fires
// inside the box's own event loop, and while no message box is up it arms itself again. The
// argument is held by reference and must outlive the wait.
void CloseNextBox(BoxSeen& seen) {
  QTimer::singleShot(0, [&seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return CloseNextBox(seen);
    // Everything is copied before the box is accepted, since accepting ends its loop and the box
    // may be gone afterwards.
    seen = {box->windowTitle(), box->text(), box->icon(), true};
    box->accept();
  });
}

TEST_F(WindowTest, MessageBoxesCarryTheirIconAndTheProgramsTitle) {
  const struct {
    MessageKind kind;
    QMessageBox::Icon icon;
  } kinds[] = {{MessageKind::Plain, QMessageBox::NoIcon},
               {MessageKind::Information, QMessageBox::Information},
               {MessageKind::Warning, QMessageBox::Warning},
               {MessageKind::Error, QMessageBox::Critical}};
  for (const auto& k : kinds) {
    BoxSeen seen;
    CloseNextBox(seen);
    Ui().MessageBox("Key Locked!!\r\nIf you use this function", k.kind);
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(seen.title, QStringLiteral("Ordevan"));
    // The console's CR LF reaches the box as a single newline.
    EXPECT_EQ(seen.text, QStringLiteral("Key Locked!!\nIf you use this function"));
    EXPECT_EQ(seen.icon, k.icon);
  }
}

TEST_F(WindowTest, WatchThreadMessageNeverWaitsForTheOperator) {
  // The UI thread processes nothing meanwhile: a call that waited for it would never return.
  auto posted = std::async(std::launch::async, [this] { Ui().MessageBoxFromWatchThread("buff full"); });
  ASSERT_EQ(posted.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // The message is only queued so far. The box can open once this thread runs its event loop,
  // which qWaitFor does below.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  BoxSeen seen;
  CloseNextBox(seen);
  ASSERT_TRUE(QTest::qWaitFor([&] { return seen.seen; }, 5000));
  EXPECT_EQ(seen.text, QStringLiteral("buff full"));
  EXPECT_EQ(seen.icon, QMessageBox::Warning);
}

// The ring's overflow comes as data: the box says "buff full" as it always has, and the status
// bar names the port that floods and what to do.
TEST_F(WindowTest, AnOverflowNamesThePortThatFloods) {
  // Joining the thread ensures that all three reports have arrived before the UI thread handles
  // any. They must merge into one message in flight, with the bytes added up: 3 * 100 = 300.
  std::thread([this] {
    for (int i = 0; i < 3; ++i) Ui().LineOverflowFromWatchThread({"/dev/ttyACM3", 100});
  }).join();
  EXPECT_EQ(Ui().WatchMessagesInFlight(), 1u);
  BoxSeen seen;
  CloseNextBox(seen);
  ASSERT_TRUE(QTest::qWaitFor([&] { return seen.seen; }, 5000));
  EXPECT_EQ(seen.text, QStringLiteral("buff full"));
  const QString line = Frame().ActivityPane()->text();
  EXPECT_TRUE(line.startsWith(QStringLiteral("buff full: the unit on /dev/ttyACM3 sent more than "
                                             "the console could take (300 bytes lost)")))
      << line.toStdString();
  EXPECT_TRUE(line.contains(QStringLiteral("run the operation again"))) << line.toStdString();
  // The message leaves the count once its box has been dealt with. The next overflow can then be
  // told again.
  EXPECT_EQ(Ui().WatchMessagesInFlight(), 0u);
}

TEST_F(WindowTest, WatchThreadMessageDuringAnOperationWaitsForItsEnd) {
  BoxSeen seen;
  // Starts as true so that the test fails if the handler never runs.
  bool shownInside = true;
  Frame().SetHandler(command_id::kUsbConnect, [&] {
    // The message arrives while the handler is still running, and the sleep that follows processes
    // events. It has to stay pending through that, not open a box in the middle of the operation.
    std::thread([this] { Ui().MessageBoxFromWatchThread("set-up failed"); }).join();
    app_->Clock().SleepMs(30);  // the window pumps events meanwhile
    shownInside = QApplication::activeModalWidget() != nullptr;
    EXPECT_EQ(Ui().PendingMessages(), 1u);
    // Armed as the handler's last step, because the held box opens before Dispatch returns and
    // would otherwise block there.
    CloseNextBox(seen);
  });
  Frame().Dispatch(command_id::kUsbConnect);
  EXPECT_FALSE(shownInside);
  EXPECT_TRUE(seen.seen);
  EXPECT_EQ(seen.text, QStringLiteral("set-up failed"));
  EXPECT_EQ(Ui().PendingMessages(), 0u);
}

// Puts a press and a release in the event queue, where QTest::mouseClick would deliver them at
// once. That is what lets a test have input waiting when a pump begins. The queue takes ownership
// of both events.
void PostClick(QWidget* w) {
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  const QPointF global = w->mapToGlobal(at);
  QCoreApplication::postEvent(
      w, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, {}));
  QCoreApplication::postEvent(
      w, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, {}, {}));
}

TEST_F(WindowTest, ClicksWhileTheIdleFlagIsClearAreDropped) {
  int ran = 0;
  Frame().SetHandler(ctl::kAutoVerification, [&] { ++ran; });
  QCheckBox* box = View().Check(ctl::kAutoVerification);
  Unit().idle = 0;
  // The point lies near the left edge, on the check mark, because a click on a checkbox's blank
  // area does not toggle it.
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
  EXPECT_FALSE(box->isChecked());
  EXPECT_EQ(ran, 0);
  Unit().idle = 1;
  // The same click with the flag set does work, which proves that the flag stopped the first one
  // and not a missed position.
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
  EXPECT_TRUE(box->isChecked());
  EXPECT_EQ(ran, 1);
}

TEST_F(WindowTest, InputQueuedDuringAWaitIsDroppedNotRunAfterwards) {
  int ran = 0;
  Frame().SetHandler(ctl::kClearCount, [&] { ++ran; });
  QPushButton* button = View().Button(ctl::kClearCount);
  // A click in the queue outside any wait does arrive...
  PostClick(button);
  QCoreApplication::processEvents();
  ASSERT_EQ(ran, 1);
  // ...but not one queued while the clock waits, nor one queued during a repaint pump.
  PostClick(button);
  // The sleep has to discard the click while it pumps. Processing events again afterwards shows
  // that the click is gone and not merely put off until the wait is over.
  app_->Clock().SleepMs(30);
  QCoreApplication::processEvents();
  PostClick(button);
  Ui().PumpPaint();
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, 1);
  QLineEdit* start = View().Edit(ctl::kStartAddress);
  // Keys are held to the same rule as clicks. The event is posted straight to the box, so the
  // result does not depend on which widget has the focus.
  QCoreApplication::postEvent(start, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, {}, QStringLiteral("A")));
  Ui().PumpPaint();
  QCoreApplication::processEvents();
  EXPECT_TRUE(start->text().isEmpty());
}

TEST_F(WindowTest, ClockPumpsTheWindowOnlyWhileItWaitsOnTheUiThread) {
  UiClock& clock = app_->Clock();
  // A long sleep pumps more than once; how often depends on how busy the machine is, so the
  // sleeps go on (bounded) until a second pump shows.
  long long pumps = clock.Pumps();
  // At most 200 sleeps of 25 ms, so a clock that never pumps fails after about 5 s instead of
  // hanging the test.
  for (int i = 0; i < 200 && clock.Pumps() - pumps < 2; ++i) clock.SleepMs(25);
  EXPECT_GE(clock.Pumps() - pumps, 2);

  CByteQueue queue;
  queue.Put(0x5A);
  pumps = clock.Pumps();
  // The deadline is 5 s away, but a byte is already queued. The wait returns without a single
  // pump, so data at hand is not held up by repainting.
  clock.WaitForData(queue, clock.Now() + std::chrono::seconds(5));  // data there: back at once
  EXPECT_EQ(clock.Pumps(), pumps);
  uint8_t b;
  // Empties the queue, so that the next wait runs to its 40 ms deadline and has to pump meanwhile.
  ASSERT_TRUE(queue.Get(b));
  clock.WaitForData(queue, clock.Now() + std::chrono::milliseconds(40));
  EXPECT_GE(clock.Pumps() - pumps, 1);

  pumps = clock.Pumps();
  // Widgets belong to the UI thread, so a sleep on another thread must leave them alone. The join
  // lets the count be read after that sleep has ended.
  std::thread([&clock] { clock.SleepMs(30); }).join();  // another thread never pumps
  EXPECT_EQ(clock.Pumps(), pumps);
}

TEST(StartOptionsTest, CommandLineOptions) {
  // The parser expects the program's name as the first argument, as in a real command line, so the
  // helper puts it in front.
  const auto parse = [](QStringList args) {
    args.prepend(QStringLiteral("ordevan"));
    return ParseCommandLine(args);
  };
  ParsedCommandLine p = parse({});
  EXPECT_EQ(p.outcome, ParseOutcome::Run);
  // An option that was not given stays unset, which is distinct from one given with an empty
  // value.
  EXPECT_FALSE(p.options.ports);
  EXPECT_FALSE(p.options.dataDir);
  EXPECT_FALSE(p.options.simulate);

  p = parse({"--ports", "/dev/ttyS1,/dev/ttyS2", "--simulate", "--data-dir", "/tmp/d",
             "--log-file", "/tmp/d/log", "--connect", "--quit-after-ms", "250", "--screenshot",
             "w.png"});
  ASSERT_EQ(p.outcome, ParseOutcome::Run) << p.text.toStdString();
  EXPECT_EQ(p.options.ports, "/dev/ttyS1,/dev/ttyS2");
  EXPECT_TRUE(p.options.simulate);
  EXPECT_EQ(p.options.dataDir, "/tmp/d");
  EXPECT_EQ(p.options.logFile, "/tmp/d/log");
  EXPECT_TRUE(p.options.connectAtStart);
  EXPECT_EQ(p.options.quitAfterMs, 250);
  EXPECT_EQ(p.options.screenshot, "w.png");

  EXPECT_EQ(parse({"--help"}).outcome, ParseOutcome::Help);
  EXPECT_TRUE(parse({"--help"}).text.contains(QStringLiteral("--data-dir")));
  // The option is accepted above but deliberately absent from the help text.
  EXPECT_FALSE(parse({"--help"}).text.contains(QStringLiteral("--quit-after-ms")));
  EXPECT_EQ(parse({"--version"}).outcome, ParseOutcome::Version);
  EXPECT_EQ(parse({"-V"}).outcome, ParseOutcome::Version);
  // These are, in order, a value that is no number, a negative one, an unknown option, a stray
  // file name, an empty directory and an option without its value. Each must be an error rather
  // than a start with defaults.
  for (const QStringList& bad : {QStringList{"--quit-after-ms", "soon"}, QStringList{"--quit-after-ms", "-5"},
                                 QStringList{"--bogus"}, QStringList{"file.hex"},
                                 QStringList{"--data-dir", ""}, QStringList{"--ports"}}) {
    EXPECT_EQ(parse(bad).outcome, ParseOutcome::Error) << bad.join(' ').toStdString();
  }
}

TEST_F(WindowTest, AnUnusableDataDirectoryStopsTheStart) {
  // The fixture's application has to go first, because the test builds a second one of its own.
  app_.reset();
  StartOptions options;
  options.dataDir = (dir_.Path() / "file").string();
  // Creates an ordinary empty file where the directory should be. The path exists, yet it cannot
  // serve as a directory, and InitInstance must say so and return false.
  std::FILE* f = std::fopen(options.dataDir->c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  OrdevanApp app;
  QString error;
  EXPECT_FALSE(app.InitInstance(options, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("cannot be used")));
}

}  // namespace
}  // namespace ordevan::ui::testing
