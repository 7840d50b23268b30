#pragma once
// `ordevan-cli list`: every unit that answers on the port list, asked with GETINFO only (no
// maintenance, no settings), with the stable name the system gives its port.
#include <string>
#include <string_view>
#include <vector>

#include "station/Json.h"
#include "link/Codecs.h"

namespace ordevan::station {

inline constexpr std::string_view kStablePortDirectory = "/dev/serial/by-id";

struct UnitReport {
  std::string port;
  std::string stableName;  // a link in the stable-name directory to the port; empty when none
  UnitInfo unit;
  uint32_t successCounter = 0;
  uint32_t failCounter = 0;
  bool keyLock = false;
};

enum class Probe { kUnit, kSilent, kBusy, kDenied };

// Opens the port, asks GETINFO and closes it again.
Probe ProbeUnit(const std::string& port, UnitReport& report);

// The link in `directory` that leads to the same device as `port`; empty when none does.
std::string StableName(const std::string& port,
                       const std::string& directory = std::string(kStablePortDirectory));

// Every port of the list that a unit answers on, in order; the ports held by another program or
// refused are named in `notes`.
std::vector<UnitReport> ListUnits(const std::vector<std::string>& ports,
                                  std::vector<std::string>& notes);

Json UnitObject(const UnitReport& report);
std::string UnitLine(const UnitReport& report);

}  // namespace ordevan::station
