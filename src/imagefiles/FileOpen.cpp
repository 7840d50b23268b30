#include "imagefiles/FileOpen.h"

#include "console/Console.h"
#include "imagefiles/DataFile.h"

namespace ordevan {

HandlerOutcome<> LoadDataFile(Console& console, const std::string& path) {
  UnitState& state = console.Unit();
  if (!state.idle) return {HandlerStatus::kBusy};
  console.TakeFormValues();
  const bool loaded = OpenDataFile(path, console.Frame().programDirectory, state.image,
                                   console.Form().dataInfo, console.ImageSink());
  return {loaded ? HandlerStatus::kOk : HandlerStatus::kFileError};
}

}  // namespace ordevan
