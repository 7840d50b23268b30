#pragma once
// File Open: the chosen data file becomes the image, its range and its checksum.
#include "console/HandlerOutcome.h"
#include "imagefiles/DataFileProblem.h"

namespace ordevan {

class Console;

// kOk when the file became the image; kFileError when it could not be read, checked,
// converted or written (the log says that it failed, the data why, where the file was at
// fault); kBusy or kCancelled when nothing was opened.
HandlerOutcome<DataFileProblem> OnFileOpen(Console& console);

}  // namespace ordevan
