#include "cli/StepReport.h"

#include "cli/CliUi.h"
#include "console/Console.h"
#include "records/RecordWords.h"

namespace ordevan::cli {

using station::JsonText;
using station::JsonTexts;

Json StepObject(const job::Step& step, const job::StepResult& result, CliUi& ui) {
  Json obj = station::JsonObject();
  obj["step"] = step.spec->name;
  obj["args"] = JsonTexts(step.args);
  obj["outcome"] = VerdictName(result.outcome);
  if (!result.detail.empty()) obj["detail"] = JsonText(result.detail);
  if (result.status) obj["status"] = StatusName(*result.status);
  if (step.spec->kind == job::StepKind::kSocketOperation) {
    // Each socket's result in the words of every object: "unknown" when the unit gave none.
    const auto& sockets = result.operation ? result.operation->sockets : std::nullopt;
    obj["sockets"] = JsonTexts(sockets ? SocketResultWords(sockets->Failed()) : UnknownSockets());
  } else if (result.sockets) {
    obj["readings"] = JsonTexts(*result.sockets);
  }
  if (result.checksum) obj["checksum"] = *result.checksum;
  if (!result.lines.empty()) obj["result"] = JsonTexts(result.lines);
  obj["log"] = JsonTexts(ui.TakeStepLog());
  obj["messages"] = JsonTexts(ui.TakeStepMessages());
  return obj;
}

void PrintStepText(const job::Step& step, const job::StepResult& result, CliUi& ui) {
  for (const std::string& line : result.lines) ui.PrintLine(line);
  if (result.sockets) {
    for (int k = 0; k < 8; ++k) {
      ui.PrintLine(FormatText("socket %d: %s", k + 1, (*result.sockets)[std::size_t(k)].c_str()));
    }
  }
  if (result.outcome == Verdict::kUnitRestarts || result.outcome == Verdict::kNeedsMaintenance) {
    ui.PrintError(std::string(step.spec->name) + ": " + result.detail);
  } else if (result.outcome != Verdict::kOk && result.outcome != Verdict::kSocketFailed) {
    ui.PrintError(std::string(step.spec->name) + " failed" +
                  (result.detail.empty() ? "" : ": " + result.detail));
  }
}

Json ProgressObject(const ProgressEvent& event) {
  Json line = station::JsonObject();
  line["progress"] = OperationName(event.operation);
  line["percent"] = event.percent;
  line["text"] = JsonText(event.text);
  if (event.total) {
    line["done"] = event.done;
    line["total"] = event.total;
  }
  return line;
}

}  // namespace ordevan::cli
