#pragma once
// The typed records of what the live console holds: the one place that reads the console's
// state into a record.
#include <string>

#include "console/HandlerOutcome.h"
#include "console/Operation.h"
#include "console/OperationOutcome.h"
#include "records/Records.h"

namespace ordevan {

class Console;

// The station's name in the records: the one given, else the configured one, else the host's
// name and the port.
std::string RecordStationName(Console& console, const RecordStation* station);
// Now, as the records write it: "2024-05-06T12:03:27.118Z".
std::string RecordTimeNow();
// The console's version, as the records name it.
std::string RecordVersion();
// This machine's name, empty when it has none.
std::string RecordHostName();

// The head of a record made now: the time, the host, the station (the operator from the
// configuration when the station names none) and the port.
RecordHead HeadOf(Console& console, const RecordStation* station);
UnitSnapshot SnapshotOf(Console& console);
ImageIdentity ImageOf(Console& console);
// The counters as the console shows them.
UnitCounters CountersOf(Console& console);

OperationRecord OperationRecordOf(Console& console, Operation operation,
                                  const OperationOutcome& outcome,
                                  const RecordStation* station = nullptr);
// For the key lock, the state the console then shows.
AccessRecord AccessRecordOf(Console& console, Operation operation, HandlerStatus status,
                            const RecordStation* station = nullptr);

}  // namespace ordevan
