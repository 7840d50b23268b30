#pragma once
// File Open: the chosen data file becomes the image, its range and its checksum.
#include "console/HandlerOutcome.h"
#include "imagefiles/DataFileProblem.h"

namespace ordevan {

class Console;

// File Open's work once its dialog (or a headless step) named the file and how it is read:
// kOk when the file became the image; kFileError when it could not be read, checked,
// converted or written (the log says that it failed, the data why, where the file was at
// fault); kBusy when another operation runs and nothing was opened.
HandlerOutcome<DataFileProblem> LoadDataFile(Console& console, const DataFileChoice& choice);

}  // namespace ordevan
