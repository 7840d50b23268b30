#pragma once
// The production commands of the headless front end: `station` (one unit) and `line` (one
// station per unit, each on its own thread with its own console, port and program directory, one
// record file and one control socket for all).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/Configuration.h"
#include "job/JobLoad.h"
#include "job/Session.h"
#include "job/Step.h"
#include "station/StationUi.h"

namespace ordevan::station {

// The plant publisher inside a station or a line (--publish): it follows the record file on a
// thread of its own, so a cycle never waits for the network.
class ProductionPublisher {
 public:
  virtual ~ProductionPublisher() = default;  // stops at once: what is left, the file keeps
  // The station's state, for the broker's retained status. From any thread; never waits.
  virtual void SetStatus(const std::string& statusJson) = 0;
  // After the last record: delivers what is left for at most `grace`, then stops.
  virtual void Finish(std::chrono::milliseconds grace) = 0;
};
// Makes the publisher for the record file, its status named for `station`; none, with `why`,
// when its settings do not fit (a usage error).
using PublisherMaker = std::function<std::unique_ptr<ProductionPublisher>(
    const std::string& recordFile, const std::string& station, std::string& why)>;

struct ProductionOptions {
  // `station`: the ports to look for its unit on; `line`: one unit on each.
  std::vector<std::string> ports;
  std::string programDirectory;  // with its separator
  std::optional<std::string> recordFile;
  std::optional<std::string> controlPath;
  std::string logFile;
  bool logTimestamps = false;
  MaintenancePolicy maintenance = MaintenancePolicy::kAuto;
  std::string station, operatorName, lot, workOrder, product;
  std::string jobSha256;  // of the job file's bytes the steps were read from
  std::shared_ptr<const job::SealedRun> sealed;  // a sealed job's package
  std::optional<uint64_t> cycles;
  bool json = false;
  bool reconnect = false;
  // The setup may skip its download on the unit's 16-bit sums (--reuse-unit-buffer).
  bool reuseUnitBuffer = false;
  // The setup attests the unit's buffer by its SHA-256 (--attest), with the unit's password
  // from a supply made for each unit.
  bool attest = false;
  std::function<std::unique_ptr<job::PasswordSupply>()> makePasswords;
  std::string simulatedPort;
  // The UI of the unit on `port`; `inLine` when it is one of a line's.
  std::function<std::unique_ptr<StationUi>(const std::string& port, bool inLine)> makeUi;
  // --publish: how to make the publisher; none without it.
  PublisherMaker publisher;
};

// How long a station that ends gives its publisher to deliver what is left.
inline constexpr std::chrono::milliseconds kPublishGrace{5000};

// The record file and the control socket a station or line keeps in its program directory
// unless told otherwise.
inline constexpr char kDefaultRecordFileName[] = "cycles.jsonl";
inline constexpr char kDefaultControlName[] = "control.sock";

// The exit code of the run (station/ExitCodes.h).
int RunStation(const std::vector<job::Step>& steps, const ProductionOptions& options);
int RunLine(const std::vector<job::Step>& steps, const ProductionOptions& options);

// The folder of a line's unit inside the line's program directory, made from its port:
// "/dev/ttyACM0" gives "ttyACM0", "/dev/serial/by-id/usb-X" gives "serial_by-id_usb-X".
std::string UnitFolderName(const std::string& port);
// What is wrong with a line's ports (none, one given twice, two that share a folder); nothing
// when they fit.
std::optional<std::string> LinePortsProblem(const std::vector<std::string>& ports);

}  // namespace ordevan::station
