#include "session/SelectorHandlers.h"

#include "access/KeyLockGuard.h"
#include "console/Console.h"
#include "session/Connection.h"
#include "session/WriterSettings.h"

namespace ordevan {
namespace {

// A 5.0 V supply never goes with a programming voltage below 4.4 V.
void RaiseVppForVdd50(Console& console) {
  FrameState& frame = console.Frame();
  if (frame.vddSelection == kVddIndex50 && frame.vppSelection >= 0 &&
      frame.vppSelection < kVppBelow44Index) {
    frame.vppSelection = kVpp50Index;
    console.ShowFrameValues();
  }
}

// The voltages belong to the unit's device settings: while locked the selector goes back to
// the value it showed, or the next settings sent would carry the refused one.
bool KeyLockRefusesSelector(Console& console) {
  if (!console.Unit().keyLock) return false;
  console.ShowFrameValues();
  return KeyLockRefuses(console);
}

}  // namespace

HandlerOutcome<> OnVddSelChange(Console& console) {
  if (KeyLockRefusesSelector(console)) return {HandlerStatus::kKeyLocked};
  console.TakeFrameValues();
  RaiseVppForVdd50(console);
  if (!console.Unit().connected) return {HandlerStatus::kNotConnected};
  const auto sent = SendWriterSettings(console, setinfo::kVdd);
  ReadUnitInfo(console);
  return {sent.status};
}

HandlerOutcome<> OnVppSelChange(Console& console) {
  if (KeyLockRefusesSelector(console)) return {HandlerStatus::kKeyLocked};
  console.TakeFrameValues();
  RaiseVppForVdd50(console);
  if (!console.Unit().connected) return {HandlerStatus::kNotConnected};
  const auto sent = SendWriterSettings(console, setinfo::kVpp);
  ReadUnitInfo(console);
  return {sent.status};
}

}  // namespace ordevan
