#pragma once
// A record written out: one JSON object, one line. The words and forms of every field are set
// here (and read back through RecordWords); the lines keep the fields and forms stored files
// have always had.
#include <nlohmann/json.hpp>
#include <string>

#include "records/Records.h"

namespace ordevan {

// The record as the JSON object of its line. A WrittenRecord is its line already.
nlohmann::ordered_json RecordObject(const OperationRecord& record);
nlohmann::ordered_json RecordObject(const CycleRecord& record);
nlohmann::ordered_json RecordObject(const AccessRecord& record);
// The line (no line end).
std::string RecordLine(const Record& record);

// A text from the unit or a file name as a record keeps it: printable ASCII, '?' for the rest.
std::string RecordText(const std::string& text);
// A name (station, operator, lot) as a record keeps it: itself when it is printable UTF-8, as
// every name given is; else as RecordText.
std::string RecordName(const std::string& name);

// The file's range and checksum against the unit's as GETINFO last reported them. Anything not
// known on either side counts as a difference.
bool ImageMismatch(const UnitSnapshot& unit, const ImageIdentity& image);

}  // namespace ordevan
