#pragma once
// File Open: the chosen data file becomes the image, its range and its checksum.
#include <string>

#include "console/HandlerOutcome.h"

namespace ordevan {

class Console;

// File Open's work once its dialog named `path`: kOk when the file became the image; kFileError
// when it could not be read, checked, converted or written (the log says which); kBusy when
// another operation runs and nothing was opened.
HandlerOutcome<> LoadDataFile(Console& console, const std::string& path);

}  // namespace ordevan
