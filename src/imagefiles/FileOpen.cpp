#include "imagefiles/FileOpen.h"

#include "console/Console.h"
#include "imagefiles/DataFile.h"

namespace ordevan {

HandlerOutcome<DataFileProblem> OnFileOpen(Console& console) {
  FormState& form = console.Form();
  if (!form.idle) return {HandlerStatus::kBusy};
  console.TakeFormValues();
  const auto choice = console.Ui().ChooseDataFile();
  if (!choice) return {HandlerStatus::kCancelled};
  const bool loaded = OpenDataFile(choice->path, console.Frame().programDirectory, form.image,
                                   form.dataInfo, console.ImageSink(), choice->reading);
  if (loaded) return {HandlerStatus::kOk};
  return {HandlerStatus::kFileError, form.image.refusal};
}

}  // namespace ordevan
