/*
 * Turns one user request into an opened data file, passing the form's own image and data state to
 * OpenDataFile by way of three early exits.
 */
#include "imagefiles/FileOpen.h"

#include "console/Console.h"
#include "imagefiles/DataFile.h"

namespace ordevan {

HandlerOutcome<> OnFileOpen(Console& console) {
  FormState& form = console.Form();
  if (!form.idle) return {HandlerStatus::kBusy};
  console.TakeFormValues();
  const auto path = console.Ui().ChooseDataFile();
  // Cancelling comes after TakeFormValues, so the form values stay taken even though no file is
  // opened.
  if (!path) return {HandlerStatus::kCancelled};
  const bool loaded = OpenDataFile(*path, console.Frame().programDirectory, form.image,
                                   form.dataInfo, console.ImageSink());
  return {loaded ? HandlerStatus::kOk : HandlerStatus::kFileError};
}

}  // namespace ordevan
