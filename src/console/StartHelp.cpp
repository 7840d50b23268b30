/*
 * Builds one long help text from fixed prose, wording chosen per platform at compile time, and a
 * list generated from the configuration keys. The platform constants are fragments rather than
 * whole paragraphs: StartHelp joins them in the middle of sentences, so their leading blanks,
 * punctuation and line ends belong to the layout. Both branches of the conditional must define the
 * same names, or one platform stops compiling.
 */
#include "console/StartHelp.h"

#include "config/Configuration.h"

#include <algorithm>

namespace ordevan {
namespace {

// Where this system keeps what the help names.
#ifdef _WIN32
constexpr const char* kDefaultPorts = "COM1 to COM20";
// Opens with the full stop that ends the port list, since it is joined straight onto
// kDefaultPorts: "COM1 to COM20. --simulate is not...".
constexpr const char* kSimulated =
    ". --simulate is not available here: the simulated unit needs a\n"
    "  pseudo-terminal; give the COM port of a unit, or of ordevan-unitsim on another machine.\n";
// Carries no line end, because the text after it supplies the full stop and the newline.
constexpr const char* kUserData = "%LOCALAPPDATA%\\Ordevan";
// Finishes the sentence "each line of FILE starts with its", so it has to begin with the time
// format.
constexpr const char* kReopen =
    "  local time, ISO 8601 with milliseconds and offset. A log file renamed away is written on.\n";
constexpr const char* kPlaces =
    "  %APPDATA%\\Ordevan\\ordevan.conf     the user's configuration file\n"
    "  %ProgramData%\\Ordevan\\ordevan.conf the system's configuration file\n"
    "  trusted-keys\\ beside each        the keys a sealed job's signature is checked with\n";
constexpr const char* kPlaceVariables =
    "  APPDATA, LOCALAPPDATA, ProgramData\n"
    "                          where the configuration files and the program directory are\n";
#else
// Prose only: the scan takes its names from platform::DefaultPortNames, so a change there has to
// be repeated here.
constexpr const char* kDefaultPorts = "/dev/ttyACM0 to /dev/ttyACM9, then /dev/ttyUSB0 to /dev/ttyUSB9";
constexpr const char* kSimulated = ". --simulate puts the simulated unit's port first.\n";
constexpr const char* kUserData = "$XDG_DATA_HOME/ordevan (~/.local/share/ordevan)";
constexpr const char* kReopen =
    "  local time, ISO 8601 with milliseconds and offset. SIGHUP opens FILE anew, for\n"
    "  logrotate; the run goes on.\n";
constexpr const char* kPlaces =
    "  ~/.config/ordevan/ordevan.conf  the user's configuration file ($XDG_CONFIG_HOME/ordevan/)\n"
    "  /etc/ordevan/ordevan.conf       the system's configuration file\n"
    "  trusted-keys/ beside each       the keys a sealed job's signature is checked with\n";
constexpr const char* kPlaceVariables =
    "  XDG_CONFIG_HOME, XDG_DATA_HOME\n"
    "                          where the user's configuration file and program directory are\n";
#endif

}  // namespace

std::string StartHelp() {
  // Generated from ConfigKeys, so a key added there appears under Environment without an edit
  // here.
  std::string variables;
  for (const ConfigKey& key : ConfigKeys()) {
    std::string line = "  " + std::string(key.variable);
    // Pads the name to column 26 but keeps at least two blanks after a long one: a 13-letter
    // variable makes 15 characters with its indent and is filled to 26, while a 24-letter one
    // makes 26 and grows to 28.
    line.resize(std::max<std::size_t>(line.size() + 2, 26), ' ');
    variables += line + "the configuration's " + std::string(key.name) +
                 ", over the files; empty counts as unset\n";
  }
  // The first piece must be a std::string: adjacent literals merge by themselves, but + cannot
  // join two character pointers.
  return std::string("Ports:\n"
                     "  USB Connect scans, in order, the ports of --ports LIST (comma-separated), else of\n"
                     "  $ORDEVAN_PORTS, else of the configuration file's ports key, else the usual names:\n"
                     "  ") +
         kDefaultPorts + kSimulated +
         "\n"
         "Log file:\n"
         "  With --log-file FILE every operator log line is appended to FILE, with CR LF line\n"
         "  ends; with --log-timestamps each line of FILE (not of the screen) starts with its\n" +
         kReopen +
         "\n"
         "Maintenance:\n"
         "  The maintenance policy (auto, ask or never) says what a connect may do on its own to\n"
         "  a unit whose firmware must be upgraded or whose FPGA code is missing: auto does it,\n"
         "  ask asks first, never refuses. It takes effect at connect; auto is the default.\n"
         "\n" +
         ConfigurationHelp() +
         "\n"
         "Files:\n" +
         kPlaces +
         "  The program directory is --data-dir DIR, else the executable's directory when it is\n"
         "  writable, else " + kUserData + ".\n"
         "  One console works in a directory at a time. It holds:\n"
         "\n"
         "  ListDevCombo.cvx      the five devices chosen last\n"
         "  corvexa.bin           the image of the data file opened last\n"
         "  corvexa.hex           the unit's buffer, read back as Intel hex\n"
         "  UnitBuffers.json      each unit's buffer checksum after its last complete download\n"
         "  New_app.bin, fa.bin   the carried firmware and FPGA code, written before a transfer\n"
         "  ordevan.lock          held by the console working in the directory\n"
         "\n"
         "Environment:\n" +
         variables + kPlaceVariables;
}

}  // namespace ordevan
