#include "records/SocketYield.h"

namespace ordevan {

std::string YieldHtml(const YieldReport&) { return {}; }

bool WriteYieldPage(const std::string&, const YieldReport&, std::string& why) {
  why = "unfinished";
  return false;
}

}  // namespace ordevan
