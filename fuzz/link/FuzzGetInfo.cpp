// The GETINFO reply as the unit may send it, through ReadUnitInfo: whatever comes, the form
// either shows a whole reply from the unit or keeps everything it showed before.
#include <cstdint>
#include <span>
#include <string>

#include "session/Connection.h"
#include "link/Packet.h"
#include "link/Codecs.h"
#include "support/ScriptedUnit.h"

using namespace ordevan;
using ordevan::fuzzing::Require;

namespace {

// Values no reply of the unit is needed to produce, so a change shows.
void FillBefore(FormTexts& form, UnitState& state) {
  state.reported.firmwareVersion = 0x1234;
  state.reported.dataStart = 0x11111111;
  state.reported.partName = "before";
  form.settingStart = "before";
  form.settingDevice = "before";
  form.successCountText = "before";
  state.successCounter = 77;
  state.keyLock = 5;
  state.options.fill(3);
}

bool Unchanged(const FormTexts& form, const UnitState& state) {
  return state.reported.firmwareVersion == 0x1234 && state.reported.dataStart == 0x11111111 &&
         state.reported.partName == "before" && form.settingStart == "before" &&
         form.settingDevice == "before" && form.successCountText == "before" &&
         state.successCounter == 77 && state.keyLock == 5 && state.options[0] == 3;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzzing::ScriptedConsole s(std::span(data, size));
  FormTexts& form = s.Form();
  UnitState& state = s.Unit();
  FillBefore(form, state);
  const bool ok = ReadUnitInfo(s.Con()).Ok();
  // The drain's poll and ten more, 10 ms each, whatever the unit sends.
  Require(s.Clock().ElapsedMs() <= 10 * (1 + cmd::kGetInfo.polls));
  if (!ok) {
    Require(Unchanged(form, state));
    return 0;
  }
  Require(state.reported.partName.size() <= getinfo::kPartNameLength);
  Require(state.reported.partName.find('\0') == std::string::npos);
  Require(form.settingDevice == state.reported.partName);
  Require(form.settingStart.size() == 8 && form.settingEnd.size() == 8);
  Require(form.settingChecksum.size() == 4);
  for (std::size_t bit = 0; bit < option_bit::kCount; ++bit) {
    Require(state.options[bit] == ((state.reported.optionBits >> bit) & 1));
  }
  Require(form.successCountText == FormatText("%06u", state.successCounter));
  return 0;
}
