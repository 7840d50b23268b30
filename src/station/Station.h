#pragma once
// The production station: one unit set up once (connect, the job's settings and image, a
// download unless the operator chose to trust that the unit holds that image already), then
// one cycle per
// insertion of eight parts, each started by a trigger and recorded whole. A station ends after
// its current cycle when asked; Program is never cut.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "job/JobLoad.h"
#include "job/JobSettings.h"
#include "job/Session.h"
#include "job/Step.h"
#include "records/CycleCounter.h"
#include "records/CycleJournal.h"
#include "records/QuotaCount.h"
#include "records/RecordSink.h"
#include "records/StationCycle.h"
#include "station/Json.h"
#include "station/Recovery.h"
#include "station/StationUi.h"

namespace ordevan {
class Console;
}

namespace ordevan::station {

enum class StationState { kSetup, kReady, kRunning, kStopping, kFaulted, kStopped };
// "setup", "ready", "running", "stopping", "faulted", "stopped".
std::string_view StationStateName(StationState state);

// A job as a station runs it. Its steps up to the first socket operation set the station up
// (connect, download and expect-unit among them are the station's own); from there on they are
// the cycle: socket operations and readings, never a setting or a file (the image and the
// settings are fixed for the station's life).
struct StationJob {
  std::vector<job::Step> setup;  // the settings steps and readings, in the job's order
  std::vector<job::Step> cycle;
  job::JobSettings expected;     // of the setup followed by its download
  bool attest = false;           // the job asks its buffer attested (attest-buffer)
};
// False with `error` when the job cannot be a station's (a usage error: nothing is sent). Each
// step's kind says where it goes (StationPlaceOf).
bool MakeStationJob(const std::vector<job::Step>& steps, StationJob& job, std::string& error);

// What a station tells its watcher (the service manager) at each change of its state.
struct StationChange {
  StationState state = StationState::kSetup;
  std::string detail;  // why it faulted
  uint64_t cycles = 0, passed = 0;
  std::string station;  // its name in the records
  std::optional<uint64_t> lastCycle;
};

struct StationOptions {
  std::string unit;  // the port, as events and requests name the unit
  RecordStation who;  // the station's name (empty: the host's name and the port), operator, lot
  bool reconnect = false;
  // The setup leaves the unit's buffer as it is when its 16-bit sums answer as after this
  // directory's last complete download (UnitHoldsImage); otherwise it always downloads.
  bool reuseUnitBuffer = false;
  // Run this many cycles one after the other, without triggers, then stop.
  std::optional<uint64_t> cycles;
  bool json = false;      // print every event as --json does
  bool terminal = false;  // Enter on the terminal starts a cycle: say so when ready
  // Called on the thread that changed the state, after the change.
  std::function<void(const StationChange&)> onChange;
  // A sealed job's package, its data files' copies among it.
  std::shared_ptr<const job::SealedRun> sealed;
  // --attest: the setup attests the unit's buffer by its SHA-256 (the job's attest-buffer
  // asks the same); a buffer that attests the image is kept without a download.
  bool attest = false;
  // Where the attestation takes the unit's password; none: it fails.
  job::PasswordSupply* passwords = nullptr;
  // The time a sealed job's window is held against (seconds since 1970, UTC); none: the
  // system's.
  std::function<int64_t()> wallClock;
};

// Where the events go besides standard output: the control interface's subscribers.
using EventPublisher = std::function<void(const Json& event)>;

enum class StartAnswer { kStarted, kBusy, kNotReady, kAutomatic };

class Station {
 public:
  Station(Console& console, StationUi& ui, RecordSink& recorder, const StationJob& job,
          StationOptions options, EventPublisher publish = {});
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // The first part of the setup: finds the unit. Anything but kOk faults the station.
  Verdict Connect();
  // The rest of the setup: the job's steps, the image, the socket ids. False: faulted.
  bool Prepare();
  // Cycles until a stop, the --cycles count or a fault.
  void Run();
  // The end: the state says stopped (unless faulted), the connection is closed.
  void Finish();

  // From any thread.
  StartAnswer RequestStart();
  void RequestStop();
  // Set by the first stop signal: the station ends after its current cycle.
  std::atomic<bool>& StopFlag() { return stop_; }
  StationState State() const;
  Json StateObject() const;
  const std::string& Unit() const { return options_.unit; }
  // How the run went: the verdict of the setup's connect, faulted, the worst cycle.
  Verdict ConnectVerdict() const { return connectVerdict_; }
  bool Faulted() const { return State() == StationState::kFaulted; }
  // The sealed job's quota left no room for another cycle, or its time ran out: the station
  // stopped before the next cycle.
  bool LimitReached() const { return limitReached_; }
  Verdict WorstCycle() const;

 private:
  job::StepResult RunStep(const job::Step& step);
  void Emit(Json event);
  void SetState(StationState state, std::string detail = {});
  // From `from` to `to` only when the station is still in `from` (another thread may ask).
  bool SetStateIf(StationState from, StationState to);
  void Announce(StationState state, const std::string& detail);
  void Fault(const std::string& why);
  bool WaitForTrigger();  // false: stop
  void RunCycle();
  // The journal note before `step` of the cycle: the record it would have if the console
  // ended now.
  bool NoteCycle(const CycleRecord& soFar, const std::string& step, std::string& error);
  void PrintCycle(const CycleRecord& record);

  Console& console_;
  StationUi& ui_;
  RecordSink& recorder_;
  StationJob job_;
  StationOptions options_;
  EventPublisher publish_;
  RecordStation who_;
  Recovery recovery_;
  job::Session session_;
  CycleCounter counter_;
  CycleJournal journal_;
  // A sealed job's quota, when it has one.
  std::optional<QuotaCount> quota_;
  std::atomic<bool> limitReached_{false};
  std::string quotaFault_;  // why the last cycle could not be counted
  // Whether the sealed job's quota and time window leave room for the next cycle; when not,
  // says so and stops.
  bool SealAllowsCycle();
  std::string sha256_;
  // What the unit's buffer attested at the setup; emptied once a recovery may have changed it.
  std::string attested_;
  // The attestation of the setup, and the download it keeps or asks for. False: faulted.
  bool AttestOrDownload();
  // The setup's download step reported as left out, for `why`.
  void SkipDownload(const std::string& why);
  // The setup's download, and the unit's settings as the job's after it.
  bool DownloadInSetup();
  // The setup's download, left out on the 16-bit sums only with --reuse-unit-buffer.
  bool DownloadUnlessTrusted();
  std::optional<SocketTexts> socketIds_;
  Verdict connectVerdict_ = Verdict::kOk;

  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> currentCycle_{0};  // the cycle running now, 0 between cycles
  mutable std::mutex mutex_;  // everything below
  std::condition_variable trigger_;
  bool pending_ = false;
  StationState state_ = StationState::kSetup;
  bool announced_ = false;  // the first state went out
  std::string detail_;
  std::optional<uint64_t> lastCycle_;
  uint64_t cyclesRun_ = 0;
  uint64_t cyclesPassed_ = 0;
  Verdict worst_ = Verdict::kOk;
};

}  // namespace ordevan::station
