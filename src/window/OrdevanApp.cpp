#include "window/OrdevanApp.h"

#include <time.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QPixmap>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <functional>
#include <string>

#include "catalogue/DeviceSelectionHandlers.h"
#include "console/Console.h"
#include "console/PortList.h"
#include "window/CMainFrame.h"
#include "window/CommandHandlers.h"
#include "window/CommandTable.h"
#include "window/FormGeometry.h"
#include "window/ProductionJob.h"
#include "window/ProductionLock.h"
#include "records/RecordFile.h"
#include "window/QtUi.h"
#include "window/UiClock.h"
#include "window/WindowDialogs.h"
#include "window/WorkplaceProfile.h"
#include "platform/ProcessMemory.h"
#include "session/Connection.h"

#ifdef ORDEVAN_HAVE_SIMULATED_UNIT
#include "console/SimulatedUnit.h"
#endif

namespace ordevan::ui {
namespace {

long long MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// Runs the start-up actions once the window has painted for the first time (the moment the
// operator sees it), and tells that moment when asked to.
class FirstPaintWatcher final : public QObject {
 public:
  FirstPaintWatcher(QWidget* window, bool report, std::function<void()> action)
      : QObject(window), report_(report), action_(std::move(action)) {
    window->installEventFilter(this);
    // A platform that never paints still gets its actions.
    QTimer::singleShot(2000, this, [this] { Fire(); });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      if (report_ && !fired_) {
        std::printf("first_paint_monotonic_ns=%lld\n", MonotonicNs());
        std::fflush(stdout);
      }
      watched->removeEventFilter(this);
      QTimer::singleShot(0, this, [this] { Fire(); });
    }
    return false;
  }

 private:
  void Fire() {
    if (fired_) return;
    fired_ = true;
    if (action_) action_();
  }

  bool report_;
  std::function<void()> action_;
  bool fired_ = false;
};

}  // namespace

void SetApplicationNames() {
  QCoreApplication::setOrganizationName(QString::fromLatin1(kOrganisationName));
  QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationName));
  QCoreApplication::setApplicationVersion(QString::fromLatin1(kApplicationVersion));
}

OrdevanApp::OrdevanApp(WindowDialogs* dialogs) : dialogs_(dialogs) {
  if (!dialogs_) {
    ownDialogs_ = std::make_unique<StandardDialogs>();
    dialogs_ = ownDialogs_.get();
  }
}

OrdevanApp::~OrdevanApp() {
  if (qApp) qApp->removeEventFilter(&gate_);
  if (frame_) frame_->SetCloseGuard({});
  lock_.reset();
  production_.reset();
  console_.reset();
  clock_.reset();
  ui_.reset();
  frame_.reset();
}

bool OrdevanApp::InitInstance(const StartOptions& options, QString* error) {
  const auto fail = [error](const QString& why) {
    if (error) *error = why;
    return false;
  };
  // The profile lives under these names; nothing of the operator's work is kept in it.
  SetApplicationNames();

  frame_ = std::make_unique<CMainFrame>();
  if (!frame_->Created()) return fail(QStringLiteral("The main window could not be built."));
  // Before anything else hears of an operation's end (a message box waiting for it would hold
  // them up): a quit waiting for it, then a hang-up that came while it ran.
  QObject::connect(frame_.get(), &CMainFrame::commandFinished, frame_.get(), [this] {
    QuitIfRequested();
    ShowHangUp();
  });
  frame_->setWindowTitle(QStringLiteral("%1 - %2").arg(QString::fromLatin1(kUntitledTitle),
                                                       QString::fromLatin1(kAppTitle)));

  std::string simulatedPort;
  if (options.simulate) {
#ifdef ORDEVAN_HAVE_SIMULATED_UNIT
    SimulatedUnitStart start;
    start.faults = options.simulateFaults;
    simulatedPort = StartSimulatedUnit(start);
    if (simulatedPort.empty()) return fail(QStringLiteral("The simulated unit did not start."));
#else
    return fail(QStringLiteral("This build has no simulated unit."));
#endif
  }
  ConsoleOptions consoleOptions;
  consoleOptions.ports = ScanPortList(options.ports, simulatedPort);
  consoleOptions.programDirectory = ProgramDirectory(options.dataDir);
  if (consoleOptions.programDirectory.empty()) {
    return fail(options.dataDir
                    ? QStringLiteral("The data directory %1 cannot be used.")
                          .arg(QString::fromStdString(*options.dataDir))
                    : QStringLiteral("No writable program directory was found; use --data-dir."));
  }
  consoleOptions.logFile = options.logFile;
  consoleOptions.logTimestamps = options.logTimestamps;
  consoleOptions.maintenance = options.maintenance;
  consoleOptions.station = options.station;
  consoleOptions.operatorName = options.operatorName;
  consoleOptions.workOrder = options.workOrder;
  consoleOptions.product = options.product;
  consoleOptions.simulatedPort = simulatedPort;

  gate_.SetMainWindow(frame_.get());
  gate_.SetAnswerable(frame_->AbortButton());
  CMainFrame* frame = frame_.get();
  gate_.SetBusy([frame] { return frame->Busy(); });
  qApp->installEventFilter(&gate_);

  ui_ = std::make_unique<QtUi>(*frame_, gate_, *dialogs_);
  QtUi* ui = ui_.get();
  clock_ = std::make_unique<UiClock>([ui] { ui->PumpPaint(); });
  console_ = std::make_unique<Console>(*ui_, *clock_, std::move(consoleOptions));
  if (!console_->HoldsProgramDirectory()) {
    // The operator started this console from a desktop: say it there, not only on stderr.
    const std::string refusal = console_->ProgramDirectoryRefusal();
    ui->MessageBox(refusal, MessageKind::Error);
    return fail(QString::fromStdString(refusal));
  }
  if (!options.logFile.empty() && !console_->LogFileOpen()) {
    return fail(QStringLiteral("The log file %1 cannot be opened.")
                    .arg(QString::fromStdString(options.logFile)));
  }
  frame_->AttachConsole(console_.get());
  // The watch thread only posts; the window shows the hang-up at once when idle.
  console_->Port().SetHangUpSink([this, frame] {
    QMetaObject::invokeMethod(frame, [this] { ShowHangUp(); }, Qt::QueuedConnection);
  });
  if (!options.recordFile.empty()) {
    recorder_ = std::make_unique<RecordFile>(options.recordFile, [ui](const std::string& text) {
      ui->MessageBox(text, MessageKind::Warning);
    });
  }
  production_ = std::make_unique<ProductionMode>(
      *console_, recorder_.get(),
      [ui](const std::string& text) { ui->MessageBox(text, MessageKind::Warning); });
  lock_ = std::make_unique<ProductionLock>(
      *frame_, *console_, *ui, *production_, recorder_.get(),
      [ui](const std::string& text) { ui->MessageBox(text, MessageKind::Warning); });
  production_->RequireSealedJobs(options.requireSealedJobs);
  InstallCommandHandlers(*frame_, *console_, *ui, *production_, *lock_);
  // One key per insertion: Space, Enter or the configured key runs the job's cycle.
  ProductionLock* cycleLock = lock_.get();
  gate_.SetCycleKey({[cycleLock] { return cycleLock->Holds(); },
                     [frame] { frame->Dispatch(command_id::kRunCycle); },
                     [frame] { frame->RefuseCycleKey(); }, options.cycleKey});
  // Exit and closing the window: production mode asks for the unit's password first.
  ProductionLock* lock = lock_.get();
  // The program's own ends (a termination signal, the test options) do not ask: production
  // mode holds again at the next start.
  frame_->SetCloseGuard([this, lock] { return quitting_ || lock->AllowClose(); });
  QObject::connect(frame_->View(), &CMelvanView::saveLogRequested, frame_.get(), [this, ui] {
    if (!frame_->Busy()) ui->SaveLog(console_->Form().logText);
  });
  // A selector changed while disconnected shows no form values; compare after every command.
  QObject::connect(frame_.get(), &CMainFrame::commandFinished, ui, [this, ui] {
    ui->ShowSettingDifferences(console_->Form(), console_->Unit(), console_->Frame());
  });

  OnInitialUpdate(*console_);
  // A restart or a crash comes back locked on the job it held; --job starts on one.
  if (std::string why; !lock_->Restore(options, why)) {
    return fail(QStringLiteral("The job cannot be opened: %1").arg(QString::fromStdString(why)));
  }
  frame_->RefreshCommandStates();
  frame_->FitToForm();
  // Where and as large as the operator last closed it.
  if (const QByteArray geometry = workplace::MainWindowGeometry(); !geometry.isEmpty()) {
    frame_->restoreGeometry(geometry);
  }

  frame_->show();
  frame_->update();
  ScheduleStartupActions(options);
  return true;
}

void OrdevanApp::RequestQuit() {
  quitRequested_ = true;
  QuitIfRequested();
}

void OrdevanApp::RequestLogReopen() {
  if (console_) console_->ReopenLogFile();
}

void OrdevanApp::Quit() {
  // Closing asks the window; the program ending by itself must not be held up by it.
  quitting_ = true;
  QCoreApplication::quit();
}

void OrdevanApp::QuitIfRequested() {
  // While busy the close would be refused and the request lost; the end of the operation
  // comes back here.
  if (!quitRequested_ || (frame_ && frame_->Busy())) return;
  if (frame_) workplace::KeepMainWindowGeometry(frame_->saveGeometry());
  Quit();
}

void OrdevanApp::ShowHangUp() {
  if (!console_ || frame_->Busy()) return;
  if (DisconnectIfHungUp(*console_)) {
    production_->UnitChanged();
    frame_->RefreshCommandStates();
    frame_->ShowUnitGone(CMainFrame::UnitGone::kHungUp);
  }
}

void OrdevanApp::ScheduleStartupActions(const StartOptions& options) {
  CMainFrame* frame = frame_.get();
  Console* console = console_.get();
  ProductionLock* lock = lock_.get();
  // A cycle cut short is told before the unit is asked anything, in or out of production mode.
  const bool locked = lock_->Holds() || lock_->HasStartNews();
  const std::string screenshot = options.screenshot;
  const std::string layoutJson = options.layoutJson;
  const bool connect = options.connectAtStart;
  const bool report = options.reportStartup;
  const bool quitAfterScreenshot = options.quitAfterScreenshot;
  const std::vector<int> presses = options.pressAfterConnect;
  if (connect || report || locked || !screenshot.empty() || !layoutJson.empty() ||
      !presses.empty()) {
    new FirstPaintWatcher(frame, report, [this, frame, console, lock, connect, presses, screenshot,
                                          layoutJson, quitAfterScreenshot] {
      // Production mode first: the shift, then the unit, which opens the job.
      lock->StartUp();
      if (connect && !console->Unit().connected) frame->Dispatch(command_id::kUsbConnect);
      // Scripted presses are answered ahead: the interlock does not stop them.
      lock->AnswerInterlock(true);
      for (int id : presses) frame->Dispatch(id);
      lock->AnswerInterlock(std::nullopt);
      if (!screenshot.empty() || !layoutJson.empty()) {
        // Once the window has repainted what the connection changed.
        QTimer::singleShot(400, frame, [this, frame, screenshot, layoutJson, quitAfterScreenshot] {
          if (!screenshot.empty()) frame->grab().save(QString::fromStdString(screenshot), "PNG");
          if (!layoutJson.empty()) WriteFormGeometry(*frame, QString::fromStdString(layoutJson));
          if (quitAfterScreenshot) Quit();
        });
      }
    });
  }
  if (options.quitAfterMs >= 0) {
    QTimer::singleShot(options.quitAfterMs, frame, [this, console, lock, report] {
      if (report) {
        std::printf("connected=%d\nproduction_job_open=%d\nvmrss_kib=%ld\n",
                    console->Unit().connected, lock->JobOpen() ? 1 : 0, platform::ResidentKib());
        std::fflush(stdout);
      }
      Quit();
    });
  }
}

}  // namespace ordevan::ui
