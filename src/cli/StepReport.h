#pragma once
// How a step's outcome and a progress event are shown: the object --json prints (and the
// control interface sends), or the lines of the plain text output.
#include "console/Progress.h"
#include "job/Step.h"
#include "station/Json.h"

namespace ordevan::cli {

class CliUi;

using station::Json;

// The step's object; the log lines and messages since the last step are taken from `ui`.
Json StepObject(const job::Step& step, const job::StepResult& result, CliUi& ui);
// The step's result lines, its socket lines and why it failed, when it did.
void PrintStepText(const job::Step& step, const job::StepResult& result, CliUi& ui);
// A progress event's object.
Json ProgressObject(const ProgressEvent& event);

}  // namespace ordevan::cli
