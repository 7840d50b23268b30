#include "imagefiles/FileOpen.h"

#include "console/Console.h"
#include "imagefiles/DataFile.h"

namespace ordevan {

HandlerOutcome<> OnFileOpen(Console& console) {
  FormTexts& form = console.Form();
  UnitState& state = console.Unit();
  if (!state.idle) return {HandlerStatus::kBusy};
  console.TakeFormValues();
  const auto path = console.Ui().ChooseDataFile();
  if (!path) return {HandlerStatus::kCancelled};
  const bool loaded = OpenDataFile(*path, console.Frame().programDirectory, state.image,
                                   form.dataInfo, console.ImageSink());
  return {loaded ? HandlerStatus::kOk : HandlerStatus::kFileError};
}

}  // namespace ordevan
