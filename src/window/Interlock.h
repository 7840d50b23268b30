#pragma once
// Outside production mode the operator may run Program, Verify, Erase and Blank Check on
// whatever the unit holds; where the window knows that is not what it shows, it asks first:
// no device selected, the last Download did not complete, or the unit's range and checksum
// differ from the file's (the amber boxes). Toolkit-free: the window asks, this says why.
#include <string>
#include <vector>

#include "console/FormTexts.h"
#include "console/FrameState.h"
#include "console/HandlerOutcome.h"
#include "console/UnitState.h"

namespace ordevan::ui {

class Interlock {
 public:
  // A Download that sent anything and did not complete leaves an incomplete image in the
  // unit's buffer until the next complete one; one refused before it sent anything does not.
  void DownloadEnded(HandlerStatus status);
  bool DownloadIncomplete() const { return downloadIncomplete_; }

  // What is wrong for a socket operation now, one sentence each; empty when nothing is.
  std::vector<std::string> Reasons(const FormTexts& form, const UnitState& unit,
                                   const FrameState& frame) const;

 private:
  bool downloadIncomplete_ = false;
};

// The question: "Program: ...\r\n\r\nRun Program anyway?"
std::string InterlockQuestion(const std::string& operation, const std::vector<std::string>& reasons);

}  // namespace ordevan::ui
