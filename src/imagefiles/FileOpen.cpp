#include "imagefiles/FileOpen.h"

#include "console/Console.h"
#include "imagefiles/DataFile.h"

namespace ordevan {

HandlerOutcome<DataFileProblem> LoadDataFile(Console& console, const DataFileChoice& choice) {
  UnitState& state = console.Unit();
  if (!state.idle) return {HandlerStatus::kBusy};
  console.TakeFormValues();
  const bool loaded = OpenDataFile(choice.path, console.Frame().programDirectory, state.image,
                                   console.Form().dataInfo, console.ImageSink(), choice.reading);
  if (loaded) return {HandlerStatus::kOk};
  return {HandlerStatus::kFileError, state.image.refusal};
}

}  // namespace ordevan
