#pragma once
// The version of the JSON the headless front end prints with --json and the control socket
// sends: the first field, "schema", of every object on a line of its own. Raised when a field
// changes its meaning or goes away; new fields keep it. Record lines have their own
// (kRecordSchema): a record sent as an event keeps its own.
namespace ordevan {

inline constexpr int kJsonSchema = 1;

}  // namespace ordevan
