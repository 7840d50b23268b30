#pragma once
// The help both front ends end with: where the ports, the files and the defaults come from.
#include <string>

namespace ordevan {

std::string StartHelp();

}  // namespace ordevan
