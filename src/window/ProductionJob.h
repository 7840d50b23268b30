#pragma once
// Production mode: a job file of the headless front end opened in the window. Its settings
// steps are applied through the window's own operations and then stay as the job set them; its
// expect-checksum is enforced before every Download, and the socket operations run only on a
// unit that provably holds the job's image; its cycles go to the job's record file, with the
// shift's operator and lot. Toolkit-free: the window draws the mode and locks its controls.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/FormTexts.h"
#include "console/Operation.h"
#include "job/JobLoad.h"
#include "job/JobSettings.h"
#include "job/Step.h"
#include "link/Codecs.h"
#include "operations/RunOperation.h"
#include "records/CycleJournal.h"
#include "records/Records.h"

namespace ordevan {
class Console;
class RecordFile;
class RecordSink;
}

namespace ordevan::ui {

struct ProductionJob {
  std::string path;
  std::string name;  // the job file's name, as the title shows it
  std::vector<job::Step> steps;
  job::JobSettings expected;
  std::string sha256;  // of the job file's bytes the steps were read from
  std::shared_ptr<const job::SealedRun> sealed;  // a sealed job's package, verified
};

// The job's image as this console downloaded it completely: over which connection of the port,
// and what the unit reported right after it.
struct DownloadedImage {
  uint64_t connection = 0;
  UnitInfo unit;  // GETINFO after the Download: the job's settings, range and checksum
  std::optional<uint16_t> bufferChecksum;  // the unit's Buffer Checksum right after it
  bool bufferChecked = false;  // a cycle found the buffer checksum as it was then
};

// One cycle of production mode, one key per insertion: refused before anything went to the
// parts (`refused` says why; nothing recorded), or run with its record.
struct WindowCycle {
  std::string refused;
  // The Download the cycle had to begin with, when the unit did not provably hold the image.
  std::optional<OperationOutcome> download;
  std::optional<CycleRecord> record;
  bool written = false;  // the record is kept by the record sink
  // A cycle an earlier run left in the window's cycle journal, taken up before this one.
  std::optional<CycleCutShort> cutShort;
  // The journal could not be written or removed; empty when it was.
  std::string journalProblem;
};

// Reads and parses a job file or verifies a sealed job as the headless front end does, under
// the same rules; false with `error` set.
bool ReadProductionJob(const std::string& path, const job::JobLoadRules& rules, ProductionJob& job,
                       std::string& error);

// The steps that set the job up (job::SetsUpJob: the settings, the range, the data file and
// its approval), in the job's order, through the job's own run functions, as the headless front
// end runs them: each goes to the unit as it is applied, and each is refused for the same
// reasons with the same words. Empty when all of them held, else why the first that did not
// stopped the job ("vdd: the key lock is on").
std::string ApplyJobSettings(Console& console, const ProductionJob& job);

// Empty when the image the next Download sends has the checksum the job approved (or the job
// approves none), else why not.
std::string ImageNotApproved(Console& console, const ProductionJob& job);

// Empty when the unit provably holds the job's image, else why not. Provably: `downloaded`
// was made over the port's current connection, which has not hung up since, and the unit's
// GETINFO (asked now) still reports the range, checksum and settings it reported right after
// that Download, and the job's settings. A Buffer Checksum remembered from an earlier run is
// no proof: another console may have sent another image with the same 16-bit sums. Nothing is
// sent when there is no such Download.
std::string UnitDoesNotHoldJobImage(Console& console, const ProductionJob& job,
                                    const std::optional<DownloadedImage>& downloaded);

class ProductionMode {
 public:
  // `stationRecorder` is the window's record file (--record), none when it has none; `report`
  // tells the operator once that a record file cannot be written.
  ProductionMode(Console& console, RecordSink* stationRecorder,
                 std::function<void(const std::string&)> report);
  ~ProductionMode();
  ProductionMode(const ProductionMode&) = delete;
  ProductionMode& operator=(const ProductionMode&) = delete;

  bool Active() const { return job_ != nullptr; }
  // require-sealed-jobs: Open refuses plain job files.
  void RequireSealedJobs(bool required) { requireSealed_ = required; }
  // What a job must be to open here: sealed under require-sealed-jobs, within its time window.
  job::JobLoadRules LoadRules() const;
  const ProductionJob* Job() const { return job_.get(); }

  // Reads the job, opens its record file, applies its settings and enters production mode.
  // Empty on success; else why not, and the mode stays as it was.
  std::string Open(const std::string& path);
  // Leaves production mode once the unit has accepted `password` (kOk); kRefused, kTooLong,
  // kNotConnected or a wire status otherwise, and the mode stays. The text is wiped.
  HandlerStatus Leave(std::string& password);

  // Readies `operation` as the job wants it, or says why the job refuses it now: a Download
  // must send the approved image, and forgets what vouched for the unit's buffer before it
  // starts; every socket operation needs a unit that provably holds the job's image.
  std::optional<std::string> Prepare(Operation operation);
  // Download or a socket operation, recorded to Recorder(); in production mode a complete
  // Download is what proves the unit holds the job's image (and remembers the unit's new
  // Buffer Checksum for the headless front end).
  OperationOutcome Run(Operation operation);
  // The job's cycle as `ordevan-cli station` runs it: its socket operations and readings in
  // the job's order, through the job's run functions, one cycle record with the shift's
  // operator and lot and the cycle's number. The image must provably be in the unit first:
  // the unit's settings, range and checksum as after this window's Download over the current
  // connection, and its Buffer Checksum as it answered then; otherwise the image is downloaded
  // first (with its record), and the cycle is refused when that does not prove it either.
  WindowCycle RunCycle();
  // Who works the shift, for the records of the job's operations; the job's SHA-256 stays the
  // open job's.
  void SetRecordStation(RecordStation station) {
    station.jobSha256 = context_.jobSha256;
    context_ = std::move(station);
  }
  // The unit may be another now (connect, disconnect, a hang-up): only a new Download proves
  // it holds the job's image.
  void UnitChanged() { downloaded_.reset(); }

  // Where records go now: the job's while it is open, else the station's; and what they name
  // (the shift's operator and lot, and the job's SHA-256 while it is open).
  RecordSink* Recorder() const;
  const RecordStation* RecordContext() const { return &context_; }

 private:
  Console& console_;
  RecordSink* stationRecorder_;
  std::function<void(const std::string&)> report_;
  std::unique_ptr<ProductionJob> job_;
  std::unique_ptr<RecordFile> jobRecorder_;
  std::optional<DownloadedImage> downloaded_;
  RecordStation context_;
  bool requireSealed_ = false;
  // Why the unit's buffer does not provably hold the image for a cycle; empty when it does.
  std::string CycleImageProblem();
};

}  // namespace ordevan::ui
