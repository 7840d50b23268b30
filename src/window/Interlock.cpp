/*
 * Keeps whether the last Download left the unit's buffer incomplete, and turns that, the device
 * selection and the differing settings into reasons for asking the operator. DownloadEnded must be
 * told how each Download ended, since Reasons relies on the flag it sets; InterlockQuestion then
 * words the result.
 */
#include "window/Interlock.h"

#include "window/SettingDifferences.h"

namespace ordevan::ui {

void Interlock::DownloadEnded(HandlerStatus status) {
  switch (status) {
    case HandlerStatus::kOk: downloadIncomplete_ = false; return;
    // Refused before anything was sent: the buffer is as it was.
    case HandlerStatus::kNotConnected:
    // These leave the flag alone: after a failed Download, a kBusy attempt keeps it true, and only
    // kOk clears it.
    case HandlerStatus::kBusy:
    case HandlerStatus::kKeyLocked:
    case HandlerStatus::kCancelled:
    case HandlerStatus::kNoDevice:
    case HandlerStatus::kAddress:
    case HandlerStatus::kFileSize:
    case HandlerStatus::kImageMissing: return;
    // A status not listed above counts as incomplete, including one added later.
    default: downloadIncomplete_ = true; return;
  }
}

std::vector<std::string> Interlock::Reasons(const FormTexts& form, const UnitState& unit,
                                            const FrameState& frame) const {
  std::vector<std::string> reasons;
  if (frame.deviceSelection < 0) reasons.push_back("no device is selected");
  if (downloadIncomplete_) {
    reasons.push_back("the last Download did not complete: the unit's buffer may hold an "
                      "incomplete image");
  }
  bool differs = false;
  // Differences in other settings are passed over; one in range or checksum is enough, and gives a
  // single reason.
  for (const SettingDifference& d : DifferingSettings(form, unit.reported, frame)) {
    differs = differs || d.field == SettingField::kStartAddress ||
              d.field == SettingField::kEndAddress || d.field == SettingField::kChecksum;
  }
  if (differs) {
    reasons.push_back("the unit holds " + form.settingStart + "-" + form.settingEnd +
                      " with checksum " + form.settingChecksum + ", the file is " +
                      form.dataInfo.startAddress + "-" + form.dataInfo.endAddress +
                      " with checksum " + form.dataInfo.checksum);
  }
  return reasons;
}

// The list should hold a reason, as an empty one still yields a question.
std::string InterlockQuestion(const std::string& operation,
                              const std::vector<std::string>& reasons) {
  std::string text = operation + " may not work on what the window shows:\r\n";
  for (const std::string& r : reasons) text += "- " + r + "\r\n";
  return text + "\r\nRun " + operation + " anyway?";
}

}  // namespace ordevan::ui
