#pragma once
// The receive ring had no room for a batch the driver delivered: the batch is gone, and with it
// the reply it belonged to. Told from the port's watch thread as data, so that whoever shows it
// can name the port without reading a message text.
#include <string>

namespace ordevan {

// What the operator has always been shown for it.
inline constexpr char kBuffFullText[] = "buff full";

struct LineOverflow {
  std::string portName;  // the port whose unit sent more than the console took
  int droppedBytes = 0;  // in this batch
};

}  // namespace ordevan
