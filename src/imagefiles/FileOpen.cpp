#include "imagefiles/FileOpen.h"

#include "console/Console.h"
#include "imagefiles/DataFile.h"

namespace ordevan {

void OnFileOpen(Console& console) {
  FormState& form = console.Form();
  if (!form.idle) return;
  console.TakeFormValues();
  const auto path = console.Ui().ChooseDataFile();
  if (!path) return;
  OpenDataFile(*path, console.Frame().programDirectory, form.image, form.dataInfo,
               console.ImageSink());
}

}  // namespace ordevan
