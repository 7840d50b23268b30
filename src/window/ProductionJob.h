#pragma once
// Production mode: a job file of the headless front end opened in the window. Its settings
// steps are applied through the window's own handlers and then stay as the job set them; its
// expect-checksum and expect-unit are enforced before the operations that depend on them; its
// cycles go to the job's record file and are counted per socket. Toolkit-free: the window
// draws the mode and locks its controls.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/DeviceListFile.h"
#include "cli/Steps.h"
#include "console/Operation.h"
#include "records/Operation.h"
#include "records/SocketYield.h"

namespace ordevan {
class Console;
class CycleRecorder;
}

namespace ordevan::ui {

// How a job answers the dialogs its settings steps would open.
class JobAnswers {
 public:
  virtual ~JobAnswers() = default;
  virtual void AnswerNextSelectDevice(DeviceChoice choice) = 0;
  virtual void AnswerNextDataFile(DataFileChoice choice) = 0;
  // An answer a refused step never took must not answer the operator's next dialog.
  virtual void ForgetAnswers() = 0;
};

struct ProductionJob {
  std::string path;
  std::string name;  // the job file's name, as the title shows it
  std::vector<cli::Step> steps;
  cli::JobSettings expected;
  bool expectsUnit = false;
};

// Reads and parses a job file as the headless front end does; false with `error` set.
bool ReadProductionJob(const std::string& path, ProductionJob& job, std::string& error);

// Where a job's cycles are recorded when the station has no record file of its own: beside
// the job, under its name ("line3.job" records to "line3.jsonl").
std::string JobRecordPath(const std::string& jobPath);

// The settings steps (device, vdd, vpp, option, open, range, expect-checksum), in the job's
// order, through the console's handlers: each goes to the unit as it is applied. Empty when
// all of them held, else why the first that did not stopped the job.
std::string ApplyJobSettings(Console& console, const ProductionJob& job, JobAnswers& answers);

// Empty when the image the next Download sends has the checksum the job approved (or the job
// approves none), else why not.
std::string ImageNotApproved(Console& console, const ProductionJob& job);

// Empty when the unit holds the job's settings and its Buffer Checksum answers as after the
// last complete Download remembered in the program directory, else why not.
std::string UnitNotAsJobExpects(Console& console, const ProductionJob& job);

class ProductionMode {
 public:
  // `stationRecorder` is the window's record file (--record), none when it has none; `report`
  // tells the operator once that a record file cannot be written.
  ProductionMode(Console& console, JobAnswers& answers, CycleRecorder* stationRecorder,
                 std::function<void(const std::string&)> report);
  ~ProductionMode();
  ProductionMode(const ProductionMode&) = delete;
  ProductionMode& operator=(const ProductionMode&) = delete;

  bool Active() const { return job_ != nullptr; }
  const ProductionJob* Job() const { return job_.get(); }

  // Reads the job, opens its record file, applies its settings and enters production mode.
  // Empty on success; else why not, and the mode stays as it was.
  std::string Open(const std::string& path);
  // Leaves production mode once the unit has accepted its password (kOk); kCancelled,
  // kRefused, kNotConnected or a wire status otherwise, and the mode stays.
  HandlerStatus Leave();

  // Readies `operation` as the job wants it, or says why the job refuses it now: a Download
  // must send the approved image, and forgets the unit's remembered Buffer Checksum before it
  // starts; the first socket operation needs the unit expect-unit describes.
  std::optional<std::string> Prepare(Operation operation);
  // Download or a socket operation, recorded to Recorder(); in production mode a complete
  // Download remembers the unit's new Buffer Checksum, and Program and Verify results count in
  // the yield.
  OperationOutcome Run(Operation operation);
  // The unit may be another now (connect, disconnect, a hang-up): expect-unit holds again
  // only after it has been checked again.
  void UnitChanged() { unitChecked_ = false; }

  // Where records go now: the job's while it is open, else the station's.
  CycleRecorder* Recorder() const;
  // Each socket's cycles, passes and fails since the job was opened.
  const std::array<SocketTally, kSocketCount>& Yield() const { return yield_; }

 private:
  Console& console_;
  JobAnswers& answers_;
  CycleRecorder* stationRecorder_;
  std::function<void(const std::string&)> report_;
  std::unique_ptr<ProductionJob> job_;
  std::unique_ptr<CycleRecorder> jobRecorder_;
  bool unitChecked_ = false;
  std::array<SocketTally, kSocketCount> yield_{};
};

}  // namespace ordevan::ui
