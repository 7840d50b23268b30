#pragma once
// File Open: the chosen data file becomes the image, its range and its checksum.
namespace ordevan {

class Console;

void OnFileOpen(Console& console);

}  // namespace ordevan
