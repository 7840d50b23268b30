#include "records/ConsoleRecords.h"

#include <ctime>
#include <filesystem>

#include "console/Console.h"
#include "platform/FileCalls.h"
#include "records/RecordId.h"

namespace ordevan {

std::string RecordTimeNow() { return RecordTimeText(RecordClockMs()); }

std::string RecordVersion() { return ORDEVAN_VERSION; }

std::string RecordHostName() { return platform::HostName(); }

std::string RecordStationName(Console& console, const RecordStation* station) {
  if (station && !station->station.empty()) return station->station;
  if (!console.Options().station.empty()) return console.Options().station;
  const std::string port = console.Port().PortName();
  return RecordHostName() + (port.empty() ? "" : ":" + port);
}

RecordHead HeadOf(Console& console, const RecordStation* station) {
  RecordHead head;
  const int64_t now = RecordClockMs();
  head.recordId = NewRecordId(now);
  head.time = RecordTimeText(now);
  head.version = RecordVersion();
  head.host = RecordHostName();
  if (station) head.who = *station;
  head.who.station = RecordStationName(console, station);
  const ConsoleOptions& options = console.Options();
  if (head.who.operatorName.empty()) head.who.operatorName = options.operatorName;
  if (head.who.workOrder.empty()) head.who.workOrder = options.workOrder;
  if (head.who.product.empty()) head.who.product = options.product;
  head.port = console.Port().PortName();
  return head;
}

UnitSnapshot SnapshotOf(Console& console) {
  const FormTexts& form = console.Form();
  UnitSnapshot s;
  s.unit = console.Unit().reported;
  // The form's unit boxes are filled by GETINFO alone.
  s.reported = !form.settingVdd.empty();
  return s;
}

ImageIdentity ImageOf(Console& console) {
  const FormTexts& form = console.Form();
  const ImageState& image = console.Unit().image;
  ImageIdentity i;
  i.loaded = !image.imageFilePath.empty();
  i.dataFile = std::filesystem::path(image.sourceFilePath).filename().string();
  i.fileChecksum = form.dataInfo.checksum;
  i.dataStart = form.dataInfo.startAddress;
  i.dataEnd = form.dataInfo.endAddress;
  i.format = image.format;
  i.imageName = image.imageName;
  return i;
}

UnitCounters CountersOf(Console& console) {
  return {console.Unit().successCounter, console.Unit().failCounter};
}

OperationRecord OperationRecordOf(Console& console, Operation operation,
                                  const OperationOutcome& outcome, const RecordStation* station) {
  OperationRecord r;
  r.head = HeadOf(console, station);
  r.unit = SnapshotOf(console);
  r.image = ImageOf(console);
  if (station) r.empty = station->emptySockets;
  r.operation = operation;
  r.outcome = outcome;
  // A Program whose GETCOUNT went unanswered leaves the counters from before on the form.
  if (!outcome.countersUnknown) r.counters = CountersOf(console);
  return r;
}

AccessRecord AccessRecordOf(Console& console, Operation operation, HandlerStatus status,
                            const RecordStation* station) {
  AccessRecord r;
  r.head = HeadOf(console, station);
  r.operation = operation;
  r.status = status;
  if (operation == Operation::kKeyLock) r.keyLock = console.Unit().keyLock != 0;
  return r;
}

}  // namespace ordevan
